// The libftdi cable backend against an emulated USB-Blaster: the real libusb
// and libftdi find, open, configure and write to it, and what reaches its bulk
// OUT endpoint must be exactly what the simulated board accepts for the same
// upload.

#include "dac_override.h"
#include "emulated_blaster.h"

#include "cli_runner.h"
#include "pattern_bytes.h"
#include "scratch_dir.h"

#include "cable_choice.h"
#include "capture_cable.h"
#include "ft.h"
#include "sim_board.h"
#include "sim_cable.h"
#include "staging.h"
#include "upload.h"
#include "usb_cable.h"
#include "usb_pick.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The skip text for every test whose plugIn finds the emulated bus inactive.
constexpr char kNoPreload[] =
    "the umockdev preload is not active (run under umockdev-wrapper with libumockdev-preload.so.0)";
// The text the probe prints on stderr when it cannot open a cable; the failure cases look for it
// beside their own reason.
constexpr char kNotConnectedText[] = "FPGA board is not connected.";

// The worker's view of the window: a staged ROM, the path field, and what the
// worker showed.
class TestHost : public UploadHost {
public:
    // The flag starts set, as Play leaves it when it starts a worker, so flagClearAtEnd shows
    // whether the worker cleared it on its way out.
    TestHost(FT_HANDLE cable, RomImage rom, std::string path, WireForm form)
        : m_cable(cable), m_rom(std::move(rom)), m_path(std::move(path)), m_form(form) {
        m_flag = true;
    }
    std::atomic<bool>& transferFlag() override { return m_flag; }
    FT_HANDLE cable() override { return m_cable; }
    // The staged bytes, padded by romOf to whole blocks, while romSize reports the unpadded
    // payload size.
    std::span<const std::uint8_t> romData() override { return m_rom.data; }
    std::int32_t romSize() override { return m_rom.size; }
    std::string pathText() override { return m_path; }
    WireForm wireForm() override { return m_form; }
    // Keeps every position in order, so a test can check that the last one is 100 even after a
    // failed write.
    void setProgress(int position) override { progress.push_back(position); }
    // An upload that goes through leaves this empty; a pulled cable leaves exactly one entry,
    // kWriteErrText.
    void showMessage(const std::string& text) override { messages.push_back(text); }

    std::vector<int> progress;
    std::vector<std::string> messages;

private:
    std::atomic<bool> m_flag;
    // Not owned: runUpload's CableHandle closes it once the worker has returned.
    FT_HANDLE m_cable;
    RomImage m_rom;
    std::string m_path;
    WireForm m_form;
};

// Chooses between SpcUploadThread and RomUploadThread in runUpload and in the simulated run.
enum class Upload { Spc, Rom };

struct UploadOutcome {
    bool opened = false;
    // Filled only when FT_OpenEx fails, from lastOpenFailureDetail; empty otherwise.
    std::string openFailure;
    std::vector<std::string> messages;
    std::vector<int> progress;
    // True when the worker left the transfer flag cleared, which TestHost set at construction.
    bool flagClearAtEnd = false;
    // What the open had to say, such as which of several fitting cables it took; empty when one
    // cable fits.
    std::string notice;
};

// Opens the cable through the FT layer with `backend` selected, runs one
// worker as Play would, and closes the cable as the poll timer would.
UploadOutcome runUpload(std::shared_ptr<CableBackend> backend, Upload kind, const RomImage& rom,
                        const std::string& path, WireForm form = WireForm::Plain) {
    UploadOutcome outcome;
    // FT_OpenEx goes through whichever backend is selected, so this has to come before the open.
    selectCableBackend(std::move(backend));
    FT_HANDLE raw = nullptr;
    if (FT_OpenEx(kCableDescription, FT_OPEN_BY_DESCRIPTION, &raw) != FT_OK) {
        outcome.openFailure = lastOpenFailureDetail();
        // The failure path deselects the backend too, so no later open in the process reaches this
        // one by accident.
        selectCableBackend(nullptr);
        return outcome;
    }
    outcome.opened = true;
    // Read straight after the open, before the worker runs.
    outcome.notice = lastOpenNotice();
    {
        // The inner scope closes the cable before the backend is deselected below; the order
        // matters because the close goes through that backend.
        const CableHandle cable(raw);
        TestHost host(cable.get(), rom, path, form);
        if (kind == Upload::Spc) SpcUploadThread(host);
        else RomUploadThread(host);
        outcome.messages = host.messages;
        outcome.progress = host.progress;
        // Read after the worker has returned, so a worker that never clears the flag leaves this
        // false.
        outcome.flagClearAtEnd = !host.transferFlag().load();
    }
    selectCableBackend(nullptr);
    return outcome;
}

// The same upload into the simulated board, captured: its report and the
// bytes it accepted.
struct SimRun {
    // The simulated board's report after the upload.
    SimReport report;
    // All capture records joined in order: the bytes handed to the simulated cable.
    Bytes wire;
};

// Runs the same worker through a capture backend wrapped round the simulated cable, then reads the
// capture file back, giving both the board's own verdict and the exact byte stream to compare with
// what the emulated USB cable received.
SimRun runOnSimulatedBoard(Upload kind, const RomImage& rom, const std::string& path, const ScratchDir& scratch,
                          WireForm form = WireForm::Plain) {
    auto sim = std::make_shared<SimCableBackend>();
    const std::string capturePath = scratch.file("sim.capture");
    const UploadOutcome outcome =
        runUpload(std::make_shared<CaptureCableBackend>(sim, capturePath), kind, rom, path, form);
    // EXPECT rather than ASSERT because this helper returns a value; a failed open still fails the
    // calling test.
    EXPECT_TRUE(outcome.opened) << outcome.openFailure;
    SimRun run{sim->lastReport(), {}};
    std::string error;
    const std::optional<CaptureRecords> records = readCaptureFile(capturePath, error);
    EXPECT_TRUE(records) << error;
    // With no readable capture the wire stays empty, so the caller's byte comparison fails and
    // shows the sizes.
    if (records) {
        for (const Bytes& record : *records) run.wire.insert(run.wire.end(), record.begin(), record.end());
    }
    return run;
}

// A fresh board fed the whole stream at once; comparing its report with the simulated run's checks
// the delivered bytes alone, independent of how they were split into writes.
SimReport decode(const Bytes& wire) {
    SimBoard board;
    board.feed(wire);
    return board.report();
}

// Stages the payload the way the ROM worker expects: size is the payload length and data is
// zero-padded up to whole kRomBlockSize blocks. With a block size B, a payload of 2B+1000 bytes
// gives size 2B+1000 and 3B data bytes, and an empty payload gives none.
RomImage romOf(const Bytes& payload) {
    RomImage rom;
    rom.size = static_cast<std::int32_t>(payload.size());
    rom.data = payload;
    rom.data.resize((payload.size() + kRomBlockSize - 1) / kRomBlockSize * kRomBlockSize, 0);
    return rom;
}

// Uses the generated sample when the build made one, and otherwise writes the fallback bytes into
// the scratch folder under the same name; either way the caller gets a path to a readable file.
std::string sampleOr(const std::string& name, const ScratchDir& scratch, const Bytes& fallback) {
    const std::filesystem::path sample = std::filesystem::path(TRAVIK_SAMPLES_DIR) / name;
    if (std::filesystem::is_regular_file(sample)) return sample.string();
    return scratch.write(name, fallback);
}

// Runs travik-cli in a child process. It inherits the preload and the
// testbed, so its ioctls reach this process's emulated cable.
CliResult runCli(std::vector<std::string> args, const ScratchDir& scratch) {
    return ::runCli(CliCommand{TRAVIK_CLI, std::move(args), scratch.path(), {}});
}

class UsbCableTest : public testing::Test {
protected:
    // Starts the emulated bus; false when the preload is missing.
    bool plugIn(std::optional<BlasterSetup> setup = BlasterSetup{}) {
        // emplace replaces any bus started earlier in the test; a nullopt setup starts the bus
        // with no cable on it, as the NoCable case needs.
        m_blaster.emplace(std::move(setup));
        return m_blaster->active();
    }
    EmulatedBlaster& blaster() { return *m_blaster; }

    ScratchDir m_scratch;

private:
    // Optional so that each test chooses its cable setup before the bus starts.
    std::optional<EmulatedBlaster> m_blaster;
};

TEST_F(UsbCableTest, ListsTheCableWithoutClaimingIt) {
    BlasterSetup setup;
    setup.claimedElsewhere = true;  // listing must not need the interface
    if (!plugIn(setup)) GTEST_SKIP() << kNoPreload;
    std::string detail;
    const std::vector<UsbCableInfo> cables = listUsbCables(detail);
    // An empty detail means the listing met no error even though the interface is claimed
    // elsewhere.
    EXPECT_EQ(detail, "");
    ASSERT_EQ(cables.size(), 1u);
    EXPECT_EQ(cables[0].bus, EmulatedBlaster::kBus);
    EXPECT_EQ(cables[0].address, EmulatedBlaster::kAddress);
    EXPECT_EQ(cables[0].product, "USB-Blaster");
    EXPECT_EQ(cables[0].serial, "TRVK0001");
    // chosen marks the cable that an upload without a pick would open.
    EXPECT_TRUE(cables[0].chosen);
}

TEST_F(UsbCableTest, ListsACableOfAnotherProductAsNotChosen) {
    BlasterSetup setup;
    setup.product = "USB-Blaster II";
    setup.productId = 0x6003;
    if (!plugIn(setup)) GTEST_SKIP() << kNoPreload;
    std::string detail;
    const std::vector<UsbCableInfo> cables = listUsbCables(detail);
    ASSERT_EQ(cables.size(), 1u);
    EXPECT_EQ(cables[0].product, "USB-Blaster II");
    // A cable of another product is still listed, but an upload would not open it.
    EXPECT_FALSE(cables[0].chosen);
}

// ---- Uploads: the endpoint gets exactly what the simulated board accepts ----

struct UploadCase {
    const char* name;
    Upload kind;
    // An SPC upload takes its data from the file at the path instead.
    std::size_t romBytes;  // ROM payload size; 0 for an SPC upload
    WireForm form = WireForm::Plain;
};

// Lets gtest print the case by its name.
void PrintTo(const UploadCase& c, std::ostream* out) { *out << c.name; }

class UsbUploadTest : public UsbCableTest, public testing::WithParamInterface<UploadCase> {};

TEST_P(UsbUploadTest, DeliversTheStreamTheSimulatedBoardAccepts) {
    const UploadCase& c = GetParam();
    if (!plugIn()) GTEST_SKIP() << kNoPreload;
    RomImage rom;
    std::string path;
    if (c.kind == Upload::Spc) {
        // A pattern buffer whose front is overwritten with the SPC signature text, used only when
        // no built sample exists.
        Bytes spc = patternBytes(66048, 7);
        const std::string signature = "SNES-SPC700 Sound File Data v0.30";
        std::copy(signature.begin(), signature.end(), spc.begin());
        path = sampleOr("sample.spc", m_scratch, spc);
    } else {
        // A ROM upload takes its bytes from the staged image, not from the file at the path.
        rom = romOf(patternBytes(c.romBytes, 11));
        path = m_scratch.write("image.sfc", Bytes(16, 0));  // the ROM worker only tests the path
    }

    // The real libusb and libftdi path to the emulated cable, through the same worker the
    // simulated run uses below.
    const UploadOutcome usb = runUpload(makeUsbCableBackend(), c.kind, rom, path, c.form);
    ASSERT_TRUE(usb.opened) << usb.openFailure;
    // No message means the worker met no error.
    EXPECT_TRUE(usb.messages.empty());
    EXPECT_TRUE(usb.flagClearAtEnd);
    EXPECT_EQ(usb.notice, "");  // one cable: nothing to say
    // Taken before the simulated run, which goes through another backend.
    const Bytes delivered = blaster().delivered();
    const SimRun sim = runOnSimulatedBoard(c.kind, rom, path, m_scratch, c.form);

    // Byte-for-byte equality, so a missing, extra or reordered byte anywhere fails here.
    EXPECT_TRUE(delivered == sim.wire) << "delivered " << delivered.size() << " bytes, the simulated board took "
                                       << sim.wire.size();
    const SimReport got = decode(delivered);
    // The formatted reports must match too, so a mismatch shows up as a readable difference and
    // not only as two sizes.
    EXPECT_EQ(formatSimReport(got), formatSimReport(sim.report));
    EXPECT_EQ(got.image, c.kind == Upload::Spc ? SimImage::Spc : SimImage::Rom);
    EXPECT_TRUE(got.closed());
    EXPECT_TRUE(got.faults.empty());
    EXPECT_EQ(got.sha256, sim.report.sha256);
}

// Each case is named by its name field, so the test names read Spc, RomThreeBlocksPacked and so
// on.
INSTANTIATE_TEST_SUITE_P(, UsbUploadTest,
                         testing::Values(UploadCase{"Spc", Upload::Spc, 0},
                                         // a partial last block: the staged zeros travel too
                                         UploadCase{"RomThreeBlocks", Upload::Rom, 2 * 65536 + 1000},
                                         UploadCase{"RomEightMiB", Upload::Rom, 8 * 1024 * 1024},
                                         UploadCase{"SpcPacked", Upload::Spc, 0, WireForm::Packed},
                                         UploadCase{"RomThreeBlocksPacked", Upload::Rom, 2 * 65536 + 1000,
                                                    WireForm::Packed},
                                         UploadCase{"RomEightMiBPacked", Upload::Rom, 8 * 1024 * 1024,
                                                    WireForm::Packed}),
                         [](const testing::TestParamInfo<UploadCase>& info) { return info.param.name; });

TEST_F(UsbCableTest, CliUploadOverUsbDeliversWhatTheSimulatedBoardAccepts) {
    const std::filesystem::path sample = std::filesystem::path(TRAVIK_SAMPLES_DIR) / "sample.spc";
    // Skipped rather than run on the fallback pattern, because the CLI reads a real file.
    if (!std::filesystem::is_regular_file(sample)) GTEST_SKIP() << "no sample.spc was made";
    if (!plugIn()) GTEST_SKIP() << kNoPreload;
    // The CLI runs in a child process, yet the bytes it sends land on this process's emulated
    // cable.
    const CliResult upload = runCli({"upload", "--cable", "usb", sample.string()}, m_scratch);
    EXPECT_EQ(upload.exitCode, 0) << upload.out << upload.err;
    // An empty RomImage is enough, since the SPC worker reads its data from the path.
    const SimRun sim = runOnSimulatedBoard(Upload::Spc, RomImage{}, sample.string(), m_scratch);
    const Bytes delivered = blaster().delivered();
    EXPECT_TRUE(delivered == sim.wire) << "delivered " << delivered.size() << " bytes, the simulated board took "
                                       << sim.wire.size();
    EXPECT_TRUE(decode(delivered).closed());
}

TEST_F(UsbCableTest, CliFastUploadOverUsbDeliversThePackedCaptureOfTheSimulatedBoard) {
    const std::filesystem::path sample = std::filesystem::path(TRAVIK_SAMPLES_DIR) / "sample.spc";
    if (!std::filesystem::is_regular_file(sample)) GTEST_SKIP() << "no sample.spc was made";
    if (!plugIn()) GTEST_SKIP() << kNoPreload;
    const CliResult upload = runCli({"upload", "--fast", "--cable", "usb", sample.string()}, m_scratch);
    EXPECT_EQ(upload.exitCode, 0) << upload.out << upload.err;
    const std::string capture = m_scratch.file("cli-sim.capture");
    // The same fast upload to the simulated cable, captured, gives the reference stream the USB
    // delivery must equal.
    const CliResult sim = runCli({"upload", "--fast", "--cable", "sim", "--capture", capture, sample.string()}, m_scratch);
    EXPECT_EQ(sim.exitCode, 0) << sim.out << sim.err;
    std::string error;
    const std::optional<CaptureRecords> records = readCaptureFile(capture, error);
    ASSERT_TRUE(records) << error;
    Bytes captured;
    for (const Bytes& record : *records) captured.insert(captured.end(), record.begin(), record.end());
    const Bytes delivered = blaster().delivered();
    EXPECT_TRUE(delivered == captured) << "delivered " << delivered.size() << " bytes, captured " << captured.size();
    // The expected packed length adds up to 67041 bytes.
    EXPECT_EQ(delivered.size(), 62u + 4 + 66967 + 8);  // the packed form, by hand
    const SimReport got = decode(delivered);
    EXPECT_TRUE(got.closed());
    EXPECT_TRUE(got.faults.empty());
}

TEST_F(UsbCableTest, CablePulledMidBlockGivesWriteErrAndStillTriesTheClosingSteps) {
    BlasterSetup setup;
    // 70 bytes are on the wire before the first block's payload starts.
    constexpr std::size_t kPreambleAndHeader = 62 + 8;
    // Cuts the cable after 70 + 70000 = 70070 bytes.
    setup.unplugAfter = kPreambleAndHeader + 70000;  // inside the first block's second chunk
    if (!plugIn(setup)) GTEST_SKIP() << kNoPreload;
    const RomImage rom = romOf(patternBytes(3 * 65536, 5));
    const std::string path = m_scratch.write("image.sfc", Bytes(16, 0));

    const UploadOutcome usb = runUpload(makeUsbCableBackend(), Upload::Rom, rom, path);
    ASSERT_TRUE(usb.opened) << usb.openFailure;
    // Exactly one message, the write error, whatever the worker tried after the pull.
    EXPECT_EQ(usb.messages, std::vector<std::string>{kWriteErrText});
    ASSERT_FALSE(usb.progress.empty());
    // The bar still ends at 100 after a failed write.
    EXPECT_EQ(usb.progress.back(), 100);
    EXPECT_TRUE(usb.flagClearAtEnd);
    // The emulated cable took exactly the bytes up to the pull point and nothing after it.
    EXPECT_EQ(blaster().delivered().size(), *setup.unplugAfter);

    // After the pull the worker still sent its closing bytes (which the gone
    // cable refused): the offered bytes end as a complete upload ends.
    const SimRun complete = runOnSimulatedBoard(Upload::Rom, rom, path, m_scratch);
    // The bytes the worker tried to write after the cable was gone, which the emulated cable
    // recorded but refused.
    const Bytes offered = blaster().offeredAfterUnplug();
    constexpr std::size_t kClosingBytes = 2 + 6;  // the 0x00 byte and the return to Idle
    ASSERT_GE(offered.size(), kClosingBytes);
    ASSERT_GE(complete.wire.size(), kClosingBytes);
    // The last 8 offered bytes must equal the last 8 bytes of a complete upload.
    EXPECT_TRUE(std::equal(offered.end() - kClosingBytes, offered.end(), complete.wire.end() - kClosingBytes));
    // No second block was offered: at most the rest of the first block came
    // before the closing bytes.
    EXPECT_LE(offered.size(), 131072 - 70000 + kClosingBytes);
}

// The detail string is only an output: text already in it from an earlier
// failure does not make a present cable count as missing.
TEST_F(UsbCableTest, OpenSucceedsWhateverTheDetailStringHeldBefore) {
    if (!plugIn()) GTEST_SKIP() << kNoPreload;
    // A leftover value that an open treating the string as an input could mistake for an earlier
    // failure.
    std::string detail = "left over from an earlier open";
    // A non-null session means the open succeeded despite the text already in detail.
    const std::unique_ptr<CableSession> session = makeUsbCableBackend()->open(kCableDescription, detail);
    EXPECT_NE(session, nullptr) << detail;
}

// ---- One FT_Write against a cable pulled at various points ----

struct PullCase {
    const char* name;
    // Bytes the emulated cable takes before it disappears.
    std::size_t unplugAfter;
};

void PrintTo(const PullCase& c, std::ostream* out) { *out << c.name; }

class UsbPullTest : public UsbCableTest, public testing::WithParamInterface<PullCase> {};

// The count written never claims more than the cable took, the bytes it took
// are the front of the write in order, and a write that all got through is OK.
TEST_P(UsbPullTest, FtWriteCountsOnlyWhatReachedTheCable) {
    const PullCase& c = GetParam();
    BlasterSetup setup;
    setup.unplugAfter = c.unplugAfter;
    if (!plugIn(setup)) GTEST_SKIP() << kNoPreload;
    // One 131072-byte write, larger than the MidWrite pull point, done with a single FT_Write.
    const Bytes block = patternBytes(131072, 3);
    selectCableBackend(makeUsbCableBackend());
    FT_HANDLE raw = nullptr;
    ASSERT_EQ(FT_OpenEx(kCableDescription, FT_OPEN_BY_DESCRIPTION, &raw), FT_OK) << lastOpenFailureDetail();
    // Starts nonzero so that, in the zero-byte case, the check below fails unless FT_Write sets
    // the count.
    std::uint32_t written = 12345;
    FT_STATUS status = FT_OK;
    {
        // Closed at the end of the scope, before the backend is deselected.
        const CableHandle cable(raw);
        status = FT_Write(cable.get(), block.data(), static_cast<std::uint32_t>(block.size()), &written);
    }
    selectCableBackend(nullptr);
    const Bytes delivered = blaster().delivered();
    // The emulated cable took 0, 70000 or 131072 bytes across the three cases.
    ASSERT_EQ(delivered.size(), std::min(c.unplugAfter, block.size()));
    EXPECT_TRUE(std::equal(delivered.begin(), delivered.end(), block.begin()));
    EXPECT_LE(written, delivered.size());
    // OK only when the pull comes at or after the last byte, so only RightAfterTheLastByte expects
    // success.
    EXPECT_EQ(status == FT_OK, c.unplugAfter >= block.size());
    if (c.unplugAfter >= block.size()) {
        // A write that got through whole must report its full length, not merely something no
        // larger.
        EXPECT_EQ(written, block.size());
    }
}

INSTANTIATE_TEST_SUITE_P(, UsbPullTest,
                         testing::Values(PullCase{"BeforeTheFirstByte", 0}, PullCase{"MidWrite", 70000},
                                         PullCase{"RightAfterTheLastByte", 131072}),
                         [](const testing::TestParamInfo<PullCase>& info) { return info.param.name; });

// ---- Failures to open: the user's text plus the reason ----

struct OpenFailureCase {
    const char* name;
    // nullopt means no cable is plugged in at all.
    std::optional<BlasterSetup> setup;
    // Must appear as a substring of the failure text.
    const char* reason;
};

// A default cable under another product string, which the open must not take.
BlasterSetup withProduct(const char* product) {
    BlasterSetup setup;
    setup.product = product;
    return setup;
}

// A cable whose interface another program holds, so the open cannot claim it.
BlasterSetup claimedElsewhere() {
    BlasterSetup setup;
    setup.claimedElsewhere = true;
    return setup;
}

void PrintTo(const OpenFailureCase& c, std::ostream* out) { *out << c.name; }

class UsbOpenFailureTest : public UsbCableTest, public testing::WithParamInterface<OpenFailureCase> {};

TEST_P(UsbOpenFailureTest, FtOpenFailsWithThePlainReason) {
    const OpenFailureCase& c = GetParam();
    if (!plugIn(c.setup)) GTEST_SKIP() << kNoPreload;
    // An empty image and path are enough, because the open fails before the worker would run.
    const UploadOutcome usb = runUpload(makeUsbCableBackend(), Upload::Rom, RomImage{}, "");
    EXPECT_FALSE(usb.opened);
    EXPECT_NE(usb.openFailure.find(c.reason), std::string::npos) << usb.openFailure;
    // A failed open sends nothing to the cable.
    EXPECT_TRUE(blaster().delivered().empty());
}

TEST_P(UsbOpenFailureTest, ProbeSaysNotConnectedWithTheReason) {
    const OpenFailureCase& c = GetParam();
    if (!plugIn(c.setup)) GTEST_SKIP() << kNoPreload;
    // The CLI's probe must report the same reason the direct open gives.
    const CliResult probe = runCli({"probe", "--cable", "usb"}, m_scratch);
    EXPECT_EQ(probe.exitCode, 1) << probe.out << probe.err;
    EXPECT_NE(probe.err.find(kNotConnectedText), std::string::npos) << probe.err;
    EXPECT_NE(probe.err.find(c.reason), std::string::npos) << probe.err;
}

INSTANTIATE_TEST_SUITE_P(
    , UsbOpenFailureTest,
    testing::Values(OpenFailureCase{"NoCable", std::nullopt, "no USB-Blaster cable found"},
                    OpenFailureCase{"OtherProduct", withProduct("USB-Blaster II"), "no USB-Blaster cable found"},
                    OpenFailureCase{"ClaimedElsewhere", claimedElsewhere(), "the cable is in use by another program"}),
    [](const testing::TestParamInfo<OpenFailureCase>& info) { return info.param.name; });

TEST_F(UsbCableTest, NodeWithoutPermissionNamesTheUdevRule) {
    if (!plugIn()) GTEST_SKIP() << kNoPreload;
    // Makes the device node refuse access.
    blaster().denyAccess();
    // Held for the rest of the test, so both the open and the listing below run under it.
    const DacOverrideDropped asNormalUser;
    const UploadOutcome usb = runUpload(makeUsbCableBackend(), Upload::Rom, RomImage{}, "");
    EXPECT_FALSE(usb.opened);
    EXPECT_NE(usb.openFailure.find("permission denied"), std::string::npos) << usb.openFailure;
    EXPECT_NE(usb.openFailure.find("60-travik-usb-blaster.rules"), std::string::npos) << usb.openFailure;
    std::string detail;
    // The listing has to name the same udev rule in its detail, not only the open.
    listUsbCables(detail);
    EXPECT_NE(detail.find("60-travik-usb-blaster.rules"), std::string::npos) << detail;
}

TEST_F(UsbCableTest, ProbeListsOpensAndClosesThePresentCable) {
    if (!plugIn()) GTEST_SKIP() << kNoPreload;
    const CliResult probe = runCli({"probe"}, m_scratch);
    EXPECT_EQ(probe.exitCode, 0) << probe.out << probe.err;
    // The bus and device numbers of the emulated cable.
    EXPECT_NE(probe.out.find("Bus 001 Device 007"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("TRVK0001"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("an upload opens this one"), std::string::npos) << probe.out;
    EXPECT_TRUE(blaster().delivered().empty());  // a probe sends nothing
}

// ---- Two cables plugged in: each --cable choice reaches its own ----

BlasterSetup cableWith(const char* serial, int address, const char* product = "USB-Blaster") {
    BlasterSetup setup;
    setup.serial = serial;
    setup.address = address;
    setup.product = product;
    return setup;
}

class TwoCablesTest : public UsbCableTest {
protected:
    bool plugInTwo(const char* firstSerial = "TRVK0001", const char* secondSerial = "TRVK0002") {
        // Two like cables at addresses 7 and 9, with index 0 the first serial.
        m_blasters.emplace(std::vector<BlasterSetup>{cableWith(firstSerial, 7), cableWith(secondSerial, 9)});
        return m_blasters->active();
    }
    EmulatedBlaster& blasters() { return *m_blasters; }

    // Uploads a small ROM through the backend `option` chooses.
    UploadOutcome uploadWith(const std::string& option) {
        std::string error;
        const std::optional<CableChoice> choice = chooseCable(option, "", error);
        EXPECT_TRUE(choice) << error;
        if (!choice) return {};
        // The packed form, with image.sfc rewritten on each call.
        return runUpload(choice->backend, Upload::Rom, m_rom, m_scratch.write("image.sfc", Bytes(16, 0)),
                         WireForm::Packed);
    }

    // One shared image, so the upload and its simulated reference carry the same bytes.
    const RomImage m_rom = romOf(patternBytes(65536, 21));

private:
    std::optional<EmulatedBlaster> m_blasters;
};

struct PickCase {
    const char* name;
    const char* option;
    // The other cable is 1 − reaches.
    std::size_t reaches;  // index of the cable that gets the upload
};

void PrintTo(const PickCase& c, std::ostream* out) { *out << c.name; }

class TwoCablesPickTest : public TwoCablesTest, public testing::WithParamInterface<PickCase> {};

TEST_P(TwoCablesPickTest, TheChosenCableGetsEverythingAndTheOtherNothing) {
    const PickCase& c = GetParam();
    if (!plugInTwo()) GTEST_SKIP() << kNoPreload;
    const UploadOutcome usb = uploadWith(c.option);
    ASSERT_TRUE(usb.opened) << usb.openFailure;
    EXPECT_TRUE(usb.messages.empty());
    EXPECT_EQ(usb.notice, "");  // a pick that fits one cable needs no word
    // The reference is the same packed upload of the same image through the simulated board.
    const SimRun sim = runOnSimulatedBoard(Upload::Rom, m_rom, m_scratch.write("image.sfc", Bytes(16, 0)), m_scratch,
                                           WireForm::Packed);
    EXPECT_TRUE(blasters().delivered(c.reaches) == sim.wire);
    EXPECT_TRUE(decode(blasters().delivered(c.reaches)).closed());
    // The other cable got no bytes and not even an empty bulk OUT transfer.
    EXPECT_TRUE(blasters().delivered(1 - c.reaches).empty());
    EXPECT_EQ(blasters().bulkOutTransfers(1 - c.reaches), 0u);
}

INSTANTIATE_TEST_SUITE_P(, TwoCablesPickTest,
                         testing::Values(PickCase{"FirstBySerial", "usb:serial=TRVK0001", 0},
                                         PickCase{"SecondBySerial", "usb:serial=TRVK0002", 1},
                                         PickCase{"FirstByBusAndAddress", "usb:bus=1,address=7", 0},
                                         PickCase{"SecondByBusAndAddress", "usb:bus=001,address=009", 1}),
                         [](const testing::TestParamInfo<PickCase>& info) { return info.param.name; });

TEST_F(TwoCablesTest, PickThatFitsNoCableOpensNoneAndSaysWhy) {
    if (!plugInTwo()) GTEST_SKIP() << kNoPreload;
    const struct {
        const char* option;
        const char* reason;
    } cases[] = {
        {"usb:serial=TRVK0003", "no USB-Blaster cable with serial \"TRVK0003\""},
        {"usb:bus=1,address=8", "no USB-Blaster cable with bus 1 address 8"},
        {"usb:bus=2,address=7", "no USB-Blaster cable with bus 2 address 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const UploadOutcome usb = uploadWith(c.option);
        EXPECT_FALSE(usb.opened);
        // The failure text must be exactly the reason, with nothing more.
        EXPECT_EQ(usb.openFailure, c.reason);
    }
    // No try in the loop reached either cable.
    EXPECT_EQ(blasters().bulkOutTransfers(0) + blasters().bulkOutTransfers(1), 0u);
}

// The plain default stays the first fit; the open says which one it took and
// how to pick the other.
TEST_F(TwoCablesTest, DefaultTakesTheFirstAndSaysHowToPickTheOther) {
    if (!plugInTwo()) GTEST_SKIP() << kNoPreload;
    std::string detail;
    // The listing order decides which cable is first; it is not assumed to follow the serials, so
    // the index is worked out below.
    const std::vector<UsbCableInfo> cables = listUsbCables(detail);
    ASSERT_EQ(cables.size(), 2u);
    ASSERT_TRUE(cables[0].chosen);
    ASSERT_FALSE(cables[1].chosen);
    // Maps the listing's first cable to its index in the emulated bus, whose cable 0 has serial
    // TRVK0001.
    const std::size_t first = cables[0].serial == "TRVK0001" ? 0 : 1;

    const UploadOutcome usb = uploadWith("usb");
    ASSERT_TRUE(usb.opened) << usb.openFailure;
    EXPECT_FALSE(blasters().delivered(first).empty());
    EXPECT_TRUE(blasters().delivered(1 - first).empty());
    const std::string expected = "2 USB-Blaster cables fit; using the one on bus 1 address " +
                                 std::to_string(cables[0].address) + " (--cable usb:serial=" + cables[0].serial +
                                 "). To use another: --cable usb:serial=" + cables[1].serial;
    EXPECT_EQ(usb.notice, expected);
}

// probe lists both with the value that picks each; each value, given to
// upload, reaches that cable and no other.
TEST_F(TwoCablesTest, ProbeShowsTheValueThatPicksEachCable) {
    const std::filesystem::path sample = std::filesystem::path(TRAVIK_SAMPLES_DIR) / "sample.spc";
    if (!std::filesystem::is_regular_file(sample)) GTEST_SKIP() << "no sample.spc was made";
    if (!plugInTwo()) GTEST_SKIP() << kNoPreload;
    const CliResult probe = runCli({"probe"}, m_scratch);
    EXPECT_EQ(probe.exitCode, 0) << probe.out << probe.err;
    EXPECT_NE(probe.out.find("    --cable usb:serial=TRVK0001\n"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("    --cable usb:serial=TRVK0002\n"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("2 USB-Blaster cables fit; using the one on bus 1"), std::string::npos) << probe.out;

    // delivered() keeps growing across uploads, so each step compares against the counts from
    // before it.
    std::size_t before[2] = {0, 0};
    for (const auto& [serial, index] : {std::pair{"TRVK0001", 0}, std::pair{"TRVK0002", 1}}) {
        SCOPED_TRACE(serial);
        const CliResult upload =
            runCli({"upload", "--fast", "--cable", std::string("usb:serial=") + serial, sample.string()}, m_scratch);
        EXPECT_EQ(upload.exitCode, 0) << upload.out << upload.err;
        // A pick that fits one cable prints no note.
        EXPECT_EQ(upload.err.find("note:"), std::string::npos) << upload.err;
        EXPECT_GT(blasters().delivered(index).size(), before[index]);
        EXPECT_EQ(blasters().delivered(1 - index).size(), before[1 - index]);
        before[0] = blasters().delivered(0).size();
        before[1] = blasters().delivered(1).size();
    }
    const CliResult plain = runCli({"upload", "--cable", "usb", sample.string()}, m_scratch);
    EXPECT_EQ(plain.exitCode, 0) << plain.out << plain.err;
    // The plain choice prints the two-cables note on stderr.
    EXPECT_NE(plain.err.find("note: 2 USB-Blaster cables fit"), std::string::npos) << plain.err;
}

// Cables that share a serial string (clones often do) are told apart by
// their place on the bus.
TEST_F(TwoCablesTest, SharedSerialsArePickedByBusAndAddress) {
    // Both cables get the same serial.
    if (!plugInTwo("00000000", "00000000")) GTEST_SKIP() << kNoPreload;
    const CliResult probe = runCli({"probe"}, m_scratch);
    EXPECT_EQ(probe.exitCode, 0) << probe.out << probe.err;
    EXPECT_NE(probe.out.find("    --cable usb:bus=1,address=7\n"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("    --cable usb:bus=1,address=9\n"), std::string::npos) << probe.out;
    // A serial option would fit both cables, so the probe offers none.
    EXPECT_EQ(probe.out.find("usb:serial="), std::string::npos) << probe.out;
}

// ---- The probe's other answers, which need no USB bus ----

struct ProbeCase {
    const char* name;
    std::vector<std::string> arguments;  // after "probe"
    int exitCode;
    // Matched as a substring.
    const char* says;  // on stdout for exit 0, on stderr otherwise
};

void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

// Puts "probe" in front of the case's arguments.
std::vector<std::string> withProbe(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "probe");
    return arguments;
}

// No bus is started here, since none of these answers opens a USB cable.
class ProbeCommandTest : public testing::TestWithParam<ProbeCase> {
protected:
    ScratchDir m_scratch;
};

TEST_P(ProbeCommandTest, AnswersWithItsExitCodeAndText) {
    const ProbeCase& c = GetParam();
    const CliResult probe = runCli(withProbe(c.arguments), m_scratch);
    EXPECT_EQ(probe.exitCode, c.exitCode) << probe.out << probe.err;
    // Exit 0 looks at stdout, any other code at stderr.
    const std::string& said = c.exitCode == 0 ? probe.out : probe.err;
    EXPECT_NE(said.find(c.says), std::string::npos) << probe.out << probe.err;
}

// Usage errors end with exit 2, an absent board with 1, and a ready cable with 0; the bus case
// checks that 0 is outside 1 to 255.
INSTANTIATE_TEST_SUITE_P(
    , ProbeCommandTest,
    testing::Values(ProbeCase{"SimulatedBoard", {"--cable", "sim"}, 0, "the cable is ready"},
                    ProbeCase{"SimulatedBoardAbsent", {"--cable", "sim:absent"}, 1, kNotConnectedText},
                    ProbeCase{"UnknownCable", {"--cable", "parallel"}, 2, "Usage: travik-cli probe"},
                    ProbeCase{"CableWithoutValue", {"--cable"}, 2, "--cable needs a value"},
                    ProbeCase{"StrayArgument", {"song.spc"}, 2, "unexpected argument"},
                    ProbeCase{"FastIsForUploads", {"--fast"}, 2, "--fast is an upload option"},
                    ProbeCase{"BusOutOfRange", {"--cable", "usb:bus=0,address=1"}, 2,
                              "bus needs a whole number from 1 to 255"}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

}  // namespace
