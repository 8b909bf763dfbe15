// The USB-Blaster II backend against an emulated FX2: the real libusb finds
// the bare cable, loads a stand-in firmware of our own into it, waits for it
// to come back under its working id, and travik-cli's uploads reach the
// board behind it whole. No vendor file is involved anywhere.

#include "emulated_blaster.h"

#include "cli_runner.h"
#include "pattern_bytes.h"
#include "scratch_dir.h"

#include "evp_sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char kNoPreload[] = "the umockdev preload is not active (run under umockdev-wrapper)";
constexpr std::uint8_t kFirmwareLoad = 0xA0;
constexpr std::uint16_t kCpucs = 0xE600;
constexpr std::size_t kSpcPayloadBytes = 65920;  // the SPC file up to its extra RAM

// One Intel HEX record: count, address, type, data, and the two's
// complement of their sum as checksum.
std::string hexRecord(std::uint16_t address, std::uint8_t type, const Bytes& data) {
    Bytes fields = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                    static_cast<std::uint8_t>(address & 0xFF), type};
    fields.insert(fields.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (const std::uint8_t byte : fields) sum += byte;
    fields.push_back(static_cast<std::uint8_t>(-sum & 0xFF));
    std::string line = ":";
    for (const std::uint8_t byte : fields) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        line += digits;
    }
    return line + "\n";
}

// A stand-in firmware of our own: a jump at the reset vector, a run of code
// longer than two load requests, and a few bytes of data RAM, in 16-byte
// records. `memory` is what the FX2 must hold afterwards.
struct StandInFirmware {
    std::string text;
    std::map<std::uint16_t, std::uint8_t> memory;
};

StandInFirmware standInFirmware() {
    StandInFirmware firmware;
    const auto add = [&firmware](std::uint16_t address, const Bytes& bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += 16) {
            const Bytes record(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                               bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at + 16, bytes.size())));
            firmware.text += hexRecord(static_cast<std::uint16_t>(address + at), 0x00, record);
        }
        for (std::size_t i = 0; i < bytes.size(); ++i) firmware.memory[static_cast<std::uint16_t>(address + i)] = bytes[i];
    };
    add(0x0000, {0x02, 0x01, 0x00});        // LJMP 0x0100
    add(0x0100, patternBytes(150, 3));
    add(0xE000, patternBytes(20, 4));
    firmware.text += ":00000001FF\n";
    return firmware;
}

// Sets an environment variable for the test's life (travik-cli inherits it).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old) ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

BlasterSetup blaster2(bool withFirmware, int address = 7, const std::string& serial = "B2TRVK01") {
    BlasterSetup setup;
    setup.chip = UsbChip::Fx2;
    setup.productId = withFirmware ? kFx2RunningProductId : kFx2BareProductId;
    setup.product = "USB-Blaster II";
    setup.serial = serial;
    setup.address = address;
    return setup;
}

std::vector<ControlRequest> loadRequests(const std::vector<ControlRequest>& requests) {
    std::vector<ControlRequest> loads;
    for (const ControlRequest& request : requests) {
        if (request.request == kFirmwareLoad) loads.push_back(request);
    }
    return loads;
}

Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Blaster2EmulationTest : public testing::Test {
protected:
    // No Quartus installation where the search looks, unless a test makes one.
    Blaster2EmulationTest() : m_home("HOME", m_scratch.file("home")), m_root("QUARTUS_ROOTDIR", std::nullopt) {
        std::filesystem::create_directories(m_scratch.file("home"));
    }

    bool plugIn(const std::vector<BlasterSetup>& setups) {
        m_cables.emplace(setups);
        return m_cables->active();
    }
    EmulatedBlaster& cables() { return *m_cables; }

    std::string firmwareFile(const std::string& text, const std::string& name = "stand_in.hex") {
        return m_scratch.write(name, Bytes(text.begin(), text.end()));
    }
    std::string rom(std::size_t size) {
        m_scratch.write("Travik.ini", {});
        return m_scratch.write("game.sfc", patternBytes(size, 11));
    }
    std::string spc() {
        Bytes file = patternBytes(66048, 9);
        std::fill_n(file.begin(), 0x100, 0);  // a header with no tag text
        const std::string magic = "SNES-SPC700 Sound File Data v0.30";
        std::copy(magic.begin(), magic.end(), file.begin());
        file[0x21] = 26;
        file[0x22] = 26;
        file[0x23] = 27;  // no ID666 tag
        file[0x24] = 30;
        return m_scratch.write("tune.spc", file);
    }
    CliResult run(std::vector<std::string> args) {
        return runCli(CliCommand{TRAVIK_CLI, std::move(args), m_scratch.path(), m_scratch.path()});
    }
    CliResult upload(const std::string& cable, const std::string& file, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"upload", "--cable", cable};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(file);
        return run(std::move(args));
    }

    ScratchDir m_scratch;

private:
    ScopedEnv m_home;
    ScopedEnv m_root;
    std::optional<EmulatedBlaster> m_cables;
};

// The helper's checksum against one worked by hand: 03+00+00+00+02+00+0A =
// 0x0F, whose two's complement is 0xF1.
TEST(StandInFirmwareTest, RecordChecksumMatchesOneWorkedByHand) {
    EXPECT_EQ(hexRecord(0x0000, 0x00, {0x02, 0x00, 0x0A}), ":0300000002000AF1\n");
    EXPECT_EQ(hexRecord(0xE000, 0x00, {0xFF}), ":01E00000FF20\n");  // 01+E0+FF = 0x1E0 → 0x20
}

// ---- Firmware load ----

TEST_F(Blaster2EmulationTest, FirmwareArrivesByteForByteInSmallRequestsBetweenTheResetWrites) {
    if (!plugIn({blaster2(false)})) GTEST_SKIP() << kNoPreload;
    const StandInFirmware firmware = standInFirmware();
    const CliResult probe = run({"probe", "--cable", "usb2:firmware=" + firmwareFile(firmware.text)});
    EXPECT_EQ(probe.exitCode, 0) << probe.out << probe.err;

    const std::vector<ControlRequest> loads = loadRequests(cables().controlRequests());
    ASSERT_GE(loads.size(), 2u);
    EXPECT_EQ(loads.front().value, kCpucs);
    EXPECT_EQ(loads.front().data, Bytes{0x01});
    EXPECT_EQ(loads.back().value, kCpucs);
    EXPECT_EQ(loads.back().data, Bytes{0x00});
    std::map<std::uint16_t, std::uint8_t> received;
    for (std::size_t i = 1; i + 1 < loads.size(); ++i) {
        EXPECT_NE(loads[i].value, kCpucs) << "request " << i;
        EXPECT_LE(loads[i].data.size(), 64u) << "request " << i;
        for (std::size_t at = 0; at < loads[i].data.size(); ++at) {
            const auto inserted = received.emplace(static_cast<std::uint16_t>(loads[i].value + at), loads[i].data[at]);
            EXPECT_TRUE(inserted.second) << "address " << loads[i].value + at << " written twice";
        }
    }
    EXPECT_EQ(received, firmware.memory);
    EXPECT_TRUE(cables().running());
}

// The firmware found through QUARTUS_ROOTDIR, in a scratch installation.
TEST_F(Blaster2EmulationTest, FirmwareIsFoundUnderQuartusRootDir) {
    if (!plugIn({blaster2(false)})) GTEST_SKIP() << kNoPreload;
    const StandInFirmware firmware = standInFirmware();
    std::filesystem::create_directories(m_scratch.file("quartus/linux64"));
    firmwareFile(firmware.text, "quartus/linux64/blaster_6810.hex");
    const ScopedEnv root("QUARTUS_ROOTDIR", m_scratch.file("quartus"));
    const CliResult probe = run({"probe", "--cable", "usb2"});
    EXPECT_EQ(probe.exitCode, 0) << probe.out << probe.err;
    EXPECT_GT(loadRequests(cables().controlRequests()).size(), 2u);
    EXPECT_TRUE(cables().running());
}

TEST_F(Blaster2EmulationTest, FirmwareNotFoundListsThePlacesAndLoadsNothing) {
    if (!plugIn({blaster2(false)})) GTEST_SKIP() << kNoPreload;
    const CliResult probe = run({"probe", "--cable", "usb2"});
    EXPECT_EQ(probe.exitCode, 1) << probe.out << probe.err;
    const std::string home = m_scratch.file("home");
    for (const std::string& place : {std::string("$QUARTUS_ROOTDIR/linux64/blaster_6810.hex"),
                                     home + "/intelFPGA*/*/quartus/linux64/blaster_6810.hex",
                                     home + "/altera*/*/quartus/linux64/blaster_6810.hex",
                                     std::string("/opt/intelFPGA*/*/quartus/linux64/blaster_6810.hex")}) {
        EXPECT_NE(probe.err.find(place), std::string::npos) << place << " missing from:\n" << probe.err;
    }
    EXPECT_TRUE(cables().controlRequests().empty());
    EXPECT_FALSE(cables().running());
}

struct BadFirmwareCase {
    const char* name;
    std::string text;
    const char* fault;  // what the message says is wrong
};

void PrintTo(const BadFirmwareCase& c, std::ostream* out) { *out << c.name; }

class Blaster2BadFirmwareTest : public Blaster2EmulationTest, public testing::WithParamInterface<BadFirmwareCase> {};

// A bad record after good ones: nothing at all goes to the cable.
TEST_P(Blaster2BadFirmwareTest, NamesTheFileAndLoadsNothing) {
    if (!plugIn({blaster2(false)})) GTEST_SKIP() << kNoPreload;
    const std::string path = firmwareFile(GetParam().text);
    const CliResult probe = run({"probe", "--cable", "usb2:firmware=" + path});
    EXPECT_EQ(probe.exitCode, 1) << probe.out << probe.err;
    EXPECT_NE(probe.err.find(path), std::string::npos) << probe.err;
    EXPECT_NE(probe.err.find(GetParam().fault), std::string::npos) << probe.err;
    EXPECT_TRUE(cables().controlRequests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    , Blaster2BadFirmwareTest,
    testing::Values(
        // The second record's bytes, 02+01+00+00+11+22, sum to 0x36, which
        // calls for the checksum 0xCA, not 0x3F.
        BadFirmwareCase{"BadChecksum", ":03000000020100FA\n:0201000011223F\n:00000001FF\n",
                        "has the checksum 0x3F but its bytes call for 0xCA"},
        // 0x4000 lies just past the 16 KiB of code RAM.
        BadFirmwareCase{"AddressOutOfRange", ":03000000020100FA\n:01400000AA15\n:00000001FF\n",
                        "puts data at 0x4000, outside the FX2's RAM"}),
    [](const testing::TestParamInfo<BadFirmwareCase>& info) { return info.param.name; });

TEST_F(Blaster2EmulationTest, CableThatNeverComesBackEndsTheBoundedWait) {
    BlasterSetup setup = blaster2(false);
    setup.neverReturns = true;
    if (!plugIn({setup})) GTEST_SKIP() << kNoPreload;
    const ScopedEnv wait("TRAVIK_USB2_RETURN_WAIT_MS", "300");
    const CliResult probe = run({"probe", "--cable", "usb2:firmware=" + firmwareFile(standInFirmware().text)});
    EXPECT_EQ(probe.exitCode, 1) << probe.out << probe.err;
    EXPECT_NE(probe.err.find("took its firmware but did not come back within 0.3 s"), std::string::npos) << probe.err;
    EXPECT_EQ(loadRequests(cables().controlRequests()).back().data, Bytes{0x00});  // it was started
}

TEST_F(Blaster2EmulationTest, CableWithItsFirmwareGetsNoSecondLoad) {
    if (!plugIn({blaster2(true)})) GTEST_SKIP() << kNoPreload;
    const CliResult upload = this->upload("usb2", spc());
    EXPECT_EQ(upload.exitCode, 0) << upload.out << upload.err;
    EXPECT_TRUE(loadRequests(cables().controlRequests()).empty());
    EXPECT_EQ(cables().boardReport().receivedBytes, kSpcPayloadBytes);
}

// ---- Uploads through the loaded cable ----

struct UploadCase {
    const char* name;
    bool rom;
    bool fast;
};

void PrintTo(const UploadCase& c, std::ostream* out) { *out << c.name; }

class Blaster2UploadTest : public Blaster2EmulationTest, public testing::WithParamInterface<UploadCase> {};

// Loaded on the way, then the whole file: the board's payload is the file's
// (an SPC file's up to its extra RAM), and no byte-shift command ran past
// the end of its 64-byte packet.
TEST_P(Blaster2UploadTest, FileArrivesWhole) {
    const UploadCase& c = GetParam();
    if (!plugIn({blaster2(false)})) GTEST_SKIP() << kNoPreload;
    const std::string file = c.rom ? rom(std::size_t{8} << 20) : spc();
    std::vector<std::string> more;
    if (c.fast) more.push_back("--fast");
    const CliResult upload = this->upload("usb2:firmware=" + firmwareFile(standInFirmware().text), file, more);
    ASSERT_EQ(upload.exitCode, 0) << upload.out << upload.err;
    Bytes expected = fileBytes(file);
    if (!c.rom) expected.resize(kSpcPayloadBytes);
    const SimReport report = cables().boardReport();
    EXPECT_EQ(report.image, c.rom ? SimImage::Rom : SimImage::Spc);
    EXPECT_EQ(report.receivedBytes, expected.size());
    EXPECT_TRUE(cables().boardPayload() == expected);
    EXPECT_EQ(report.sha256, Sha256::hex(Sha256::of(expected)));
    EXPECT_TRUE(report.closed());
    EXPECT_TRUE(report.faults.empty());
    EXPECT_EQ(cables().commandsAcrossPackets(), 0u);
}

INSTANTIATE_TEST_SUITE_P(, Blaster2UploadTest,
                         testing::Values(UploadCase{"SpcPlain", false, false}, UploadCase{"SpcPacked", false, true},
                                         UploadCase{"Rom8MiBPlain", true, false}, UploadCase{"Rom8MiBPacked", true, true}),
                         [](const testing::TestParamInfo<UploadCase>& info) { return info.param.name; });

TEST_F(Blaster2EmulationTest, CablePulledMidBlockEndsInWriteErr) {
    BlasterSetup setup = blaster2(true);
    setup.unplugAfter = 100000;  // inside the first 64 KiB block's second half
    if (!plugIn({setup})) GTEST_SKIP() << kNoPreload;
    const CliResult upload = this->upload("usb2", rom(3 * 65536));
    EXPECT_EQ(upload.exitCode, 1) << upload.out << upload.err;
    EXPECT_NE(upload.err.find("write err"), std::string::npos) << upload.err;
    EXPECT_EQ(cables().delivered().size(), *setup.unplugAfter);
}

// ---- Two USB-Blaster IIs: each choice reaches its own ----

struct PickCase {
    const char* cable;
    std::size_t reaches;  // 0: the cable at address 7 (serial B2AAAA), 1: the one at 8 (B2BBBB)
    bool bare;            // both without firmware yet
};

void PrintTo(const PickCase& c, std::ostream* out) { *out << c.cable; }

class Blaster2PickTest : public Blaster2EmulationTest, public testing::WithParamInterface<PickCase> {};

TEST_P(Blaster2PickTest, TheChosenCableGetsEverythingAndTheOtherNothing) {
    const PickCase& c = GetParam();
    BlasterSetup first = blaster2(!c.bare, 7, "B2AAAA");
    BlasterSetup second = blaster2(!c.bare, 8, "B2BBBB");
    first.returnAddress = 17;
    second.returnAddress = 18;
    if (!plugIn({first, second})) GTEST_SKIP() << kNoPreload;
    const std::string firmware = firmwareFile(standInFirmware().text);
    std::string cable = c.cable;
    if (c.bare) cable += ",firmware=" + firmware;
    const CliResult upload = this->upload(cable, spc());
    ASSERT_EQ(upload.exitCode, 0) << upload.out << upload.err;
    const std::size_t other = 1 - c.reaches;
    EXPECT_EQ(cables().boardReport(c.reaches).receivedBytes, kSpcPayloadBytes);
    EXPECT_TRUE(cables().delivered(other).empty());
    EXPECT_TRUE(cables().controlRequests(other).empty());
    EXPECT_EQ(!loadRequests(cables().controlRequests(c.reaches)).empty(), c.bare);
}

INSTANTIATE_TEST_SUITE_P(, Blaster2PickTest,
                         testing::Values(PickCase{"usb2:serial=B2BBBB", 1, false},
                                         PickCase{"usb2:serial=B2AAAA", 0, false},
                                         PickCase{"usb2:bus=1,address=7", 0, false},
                                         PickCase{"usb2:bus=1,address=8", 1, true},
                                         PickCase{"usb2:bus=1,address=7", 0, true}));

}  // namespace
