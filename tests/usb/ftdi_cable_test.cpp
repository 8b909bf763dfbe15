// The MPSSE transport against emulated FT2232H and FT232H chips: the real
// libusb and libftdi find, open and set them up, and travik-cli's uploads
// reach the channel chosen, whole, set-up first.

#include "dac_override.h"
#include "emulated_blaster.h"

#include "cli_runner.h"
#include "pattern_bytes.h"
#include "scratch_dir.h"

#include "cable_choice.h"
#include "capture_cable.h"
#include "evp_sha256.h"
#include "ft.h"
#include "sim_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char kNoPreload[] = "the umockdev preload is not active (run under umockdev-wrapper)";
constexpr std::uint8_t kSetBitmode = 0x0B;  // FTDI vendor request
constexpr std::uint16_t kBitmodeReset = 0x0000;
constexpr std::uint16_t kBitmodeMpsse = 0x0200;  // mode in the high byte, pin mask 0

// The channel set-up, worked out from the MPSSE command list: divide-by-5,
// adaptive clocking, three-phase and loopback off; divisor 0 (30 MHz) for an
// on-board cable; TMS high with TCK, TDI, TMS driven; high byte untouched.
const Bytes kArrowSetup = {0x8A, 0x97, 0x8D, 0x85, 0x86, 0x00, 0x00, 0x80, 0x08, 0x0B, 0x82, 0x00, 0x00};
// A generic module: divisor 1 (15 MHz).
const Bytes kGenericSetup = {0x8A, 0x97, 0x8D, 0x85, 0x86, 0x01, 0x00, 0x80, 0x08, 0x0B, 0x82, 0x00, 0x00};

BlasterSetup arrow(int address = 7) {
    BlasterSetup setup;
    setup.chip = UsbChip::Ft2232h;
    setup.vendorId = 0x0403;
    setup.productId = 0x6010;
    setup.manufacturer = "Arrow";
    setup.product = "Arrow USB Blaster";
    setup.serial = "AR0001";
    setup.address = address;
    return setup;
}

BlasterSetup ft232h(int address = 7) {
    BlasterSetup setup;
    setup.chip = UsbChip::Ft232h;
    setup.vendorId = 0x0403;
    setup.productId = 0x6014;
    setup.manufacturer = "FTDI";
    setup.product = "Single RS232-HS";
    setup.serial = "FTGEN1";
    setup.address = address;
    return setup;
}

bool startsWith(const Bytes& bytes, const Bytes& prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

class FtdiCableTest : public testing::Test {
protected:
    bool plugIn(const std::vector<BlasterSetup>& setups) {
        m_cables.emplace(setups);
        return m_cables->active();
    }
    EmulatedBlaster& cables() { return *m_cables; }

    // A ROM image of `size` bytes in the scratch folder, with Travik.ini
    // beside it so that the upload takes ROM images.
    std::string rom(std::size_t size) {
        m_scratch.write("Travik.ini", {});
        return m_scratch.write("game.sfc", patternBytes(size, 11));
    }
    CliResult upload(const std::string& cable, const std::string& file, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"upload", "--cable", cable};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(file);
        return runCli(CliCommand{TRAVIK_CLI, std::move(args), m_scratch.path(), m_scratch.path()});
    }

    ScratchDir m_scratch;

private:
    std::optional<EmulatedBlaster> m_cables;
};

TEST_F(FtdiCableTest, BitModeThenTheChannelSetUpArriveBeforeAnyUploadByte) {
    if (!plugIn({arrow()})) GTEST_SKIP() << kNoPreload;
    const CliResult run = upload("auto", rom(65536));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    const std::vector<ControlRequest> requests = cables().controlRequests();
    const auto bitmode = [&](std::uint16_t value) {
        return std::ranges::find_if(requests, [&](const ControlRequest& r) {
            return r.request == kSetBitmode && r.value == value;
        });
    };
    const auto reset = bitmode(kBitmodeReset);
    const auto mpsse = bitmode(kBitmodeMpsse);
    ASSERT_NE(reset, requests.end());
    ASSERT_NE(mpsse, requests.end());
    EXPECT_LT(reset - requests.begin(), mpsse - requests.begin());
    EXPECT_EQ(mpsse->index, 1);  // channel A
    EXPECT_EQ(mpsse->deliveredBefore, 0u);
    const Bytes delivered = cables().delivered();
    EXPECT_TRUE(startsWith(delivered, kArrowSetup));
    EXPECT_GT(delivered.size(), 65536u);
    EXPECT_TRUE(cables().deliveredOnB().empty());
}

// The capture under the translator holds what the translator handed to the
// wire; the simulated board reading the delivered MPSSE gets the file whole.
TEST_F(FtdiCableTest, EightMebibyteRomArrivesWholeAndInOrder) {
    if (!plugIn({ft232h()})) GTEST_SKIP() << kNoPreload;
    const std::string file = rom(8 << 20);
    const CliResult run = upload("ftdi", file, {"--capture", "wire.cap"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    std::string error;
    const std::optional<CaptureRecords> records = readCaptureFile(m_scratch.file("wire.cap"), error);
    ASSERT_TRUE(records) << error;
    Bytes sent;
    for (const Bytes& record : *records) sent.insert(sent.end(), record.begin(), record.end());
    const Bytes delivered = cables().delivered();
    EXPECT_GT(delivered.size(), std::size_t{8} << 20);
    EXPECT_TRUE(startsWith(delivered, kGenericSetup));
    EXPECT_TRUE(delivered == sent) << "delivered " << delivered.size() << ", sent " << sent.size();

    SimBoard board(SimWire::Mpsse);
    board.feed(delivered);
    const SimReport report = board.report();
    std::ifstream in(file, std::ios::binary);
    const Bytes image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(image.size(), std::size_t{8} << 20);
    EXPECT_TRUE(report.closed());
    EXPECT_EQ(report.image, SimImage::Rom);
    EXPECT_EQ(report.receivedBytes, image.size());
    EXPECT_EQ(report.sha256, Sha256::hex(Sha256::of(image)));
    EXPECT_TRUE(report.faults.empty());
}

TEST_F(FtdiCableTest, CablePulledMidBlockEndsInWriteErr) {
    BlasterSetup setup = ft232h();
    setup.unplugAfter = 100000;  // inside the first 64 KiB block's second half
    if (!plugIn({setup})) GTEST_SKIP() << kNoPreload;
    const CliResult run = upload("ftdi", rom(3 * 65536));
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("write err"), std::string::npos) << run.err;
    EXPECT_EQ(cables().delivered().size(), *setup.unplugAfter);
}

// ---- Two cables of different kinds: each choice reaches its own ----

struct PickCase {
    const char* cable;
    std::size_t reaches;  // 0: the FT232H at address 7, 1: the Arrow at 9
    bool channelB = false;
};

void PrintTo(const PickCase& c, std::ostream* out) { *out << c.cable; }

class FtdiPickTest : public FtdiCableTest, public testing::WithParamInterface<PickCase> {};

TEST_P(FtdiPickTest, TheChosenCableGetsEverythingAndTheOtherNothing) {
    const PickCase& c = GetParam();
    if (!plugIn({ft232h(7), arrow(9)})) GTEST_SKIP() << kNoPreload;
    const CliResult run = upload(c.cable, rom(65536));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const Bytes reached = c.channelB ? cables().deliveredOnB(c.reaches) : cables().delivered(c.reaches);
    EXPECT_GT(reached.size(), 65536u);
    EXPECT_TRUE(startsWith(reached, c.reaches == 1 ? kArrowSetup : kGenericSetup));
    EXPECT_EQ(cables().bulkOutTransfers(1 - c.reaches), 0u);
    EXPECT_TRUE((c.channelB ? cables().delivered(c.reaches) : cables().deliveredOnB(c.reaches)).empty());
}

INSTANTIATE_TEST_SUITE_P(, FtdiPickTest,
                         testing::Values(PickCase{"auto", 1},  // never the generic module, though it comes first
                                         PickCase{"ftdi", 0},  // the first MPSSE cable, generic included
                                         PickCase{"ftdi:serial=AR0001", 1},
                                         PickCase{"ftdi:serial=FTGEN1", 0},
                                         PickCase{"ftdi:bus=1,address=9", 1},
                                         PickCase{"ftdi:pid=6014,vid=0403", 0},
                                         // named by its ids it is still the Arrow cable, on channel B
                                         PickCase{"ftdi:vid=0403,pid=6010,interface=B", 1, true}));

TEST_F(FtdiCableTest, ProbeListsEachKindWithTheValueThatPicksIt) {
    if (!plugIn({ft232h(7), arrow(9)})) GTEST_SKIP() << kNoPreload;
    // --chain single: an open that reads no chain sends the set-up alone.
    const CliResult probe =
        runCli(CliCommand{TRAVIK_CLI, {"probe", "--chain", "single"}, m_scratch.path(), m_scratch.path()});
    EXPECT_EQ(probe.exitCode, 0) << probe.out << probe.err;
    EXPECT_NE(probe.out.find("Bus 001 Device 009: Arrow USB Blaster, product \"Arrow USB Blaster\", serial \"AR0001\""
                             "  <- an upload opens this one\n    --cable ftdi:serial=AR0001\n"),
              std::string::npos)
        << probe.out;
    const std::size_t heading = probe.out.find("Possible MPSSE cables");
    const std::size_t generic = probe.out.find("Bus 001 Device 007: FT232H, product \"Single RS232-HS\", serial "
                                               "\"FTGEN1\"\n    --cable ftdi:serial=FTGEN1\n");
    ASSERT_NE(heading, std::string::npos) << probe.out;
    EXPECT_NE(generic, std::string::npos) << probe.out;
    EXPECT_LT(heading, generic);
    // The open puts the chosen channel into its idle state, and that is all.
    EXPECT_EQ(cables().delivered(1), kArrowSetup);
    EXPECT_EQ(cables().bulkOutTransfers(0), 0u);
}

TEST_F(FtdiCableTest, AGenericModuleAloneIsNeverTakenByDefault) {
    if (!plugIn({ft232h()})) GTEST_SKIP() << kNoPreload;
    const CliResult run = upload("auto", rom(65536));
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("FPGA board is not connected."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("used only when chosen"), std::string::npos) << run.err;
    EXPECT_EQ(cables().bulkOutTransfers(), 0u);
    EXPECT_TRUE(cables().controlRequests().empty());
}

TEST_F(FtdiCableTest, NodeWithoutPermissionNamesTheUdevRule) {
    if (!plugIn({arrow()})) GTEST_SKIP() << kNoPreload;
    cables().denyAccess();
    std::string error;
    const std::optional<CableChoice> choice = chooseCable("ftdi:vid=0403,pid=6010", "", error);
    ASSERT_TRUE(choice) << error;
    selectCableBackend(choice->backend);
    const DacOverrideDropped unprivileged;
    FT_HANDLE raw = nullptr;
    EXPECT_NE(FT_OpenEx(kCableDescription, FT_OPEN_BY_DESCRIPTION, &raw), FT_OK);
    const CableHandle handle(raw);
    const std::string detail = lastOpenFailureDetail();
    selectCableBackend(nullptr);
    EXPECT_NE(detail.find("permission denied"), std::string::npos) << detail;
    EXPECT_NE(detail.find("60-travik-mpsse.rules"), std::string::npos) << detail;
    EXPECT_TRUE(cables().delivered().empty());
}

}  // namespace
