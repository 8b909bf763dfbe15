// travik-cli with --chain against the simulated board's chains: what reaches
// the FPGA, what the other devices hold, and what is refused. Which uploads
// go through is worked out by hand: an SPC image starts FF 00, so it cannot
// pass a BYPASS register between TDI and the FPGA (its first bit is a 1); a
// ROM image starts 00 00 00 n and can.

#include "capture_cable.h"
#include "cli_runner.h"
#include "evp_sha256.h"
#include "pattern_bytes.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSpcImage = 65920;
constexpr char kArm[] = "4BA00477/4";
constexpr char kArtix[] = "0362D093/6";
constexpr char kFpga[] = "020F30DD/10";

struct ChainCli : testing::Test {
    CliResult run(std::vector<std::string> args) {
        return runCli(CliCommand{TRAVIK_CLI_PATH, std::move(args), dir.path(), dir.path()});
    }
    ScratchDir dir;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(ChainCli, De10NanoChainTakesTheSpcWithTheDebugPortInBypass) {
    const Bytes spc = spcFileBytes(5);
    dir.write("song.spc", spc);
    const CliResult result =
        run({"upload", "--cable", "sim:devices=4BA00477/4,02D020DD/10", "--chain", "auto", "song.spc"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(has(result.out, "closed: yes")) << result.out;
    const std::string digest = Sha256::hex(Sha256::of(std::span(spc).first(kSpcImage)));
    EXPECT_TRUE(has(result.out, "sha256: " + digest)) << result.out;
    EXPECT_TRUE(has(result.out, "device 1: 0x4BA00477, 4-bit IR, held BYPASS\n")) << result.out;
}

// Which cables read the chain when --chain is not given: every kind but the
// classic USB-Blaster. A bystander nearest TDO shows it: read first, it is
// held in BYPASS; taken as a lone FPGA, it keeps the instruction the FPGA's
// scans leave in it.
struct DefaultChainCase {
    const char* wire;
    bool readsChain;
};

void PrintTo(const DefaultChainCase& c, std::ostream* out) { *out << c.wire; }

class ChainCliDefaults : public ChainCli, public testing::WithParamInterface<DefaultChainCase> {};

TEST_P(ChainCliDefaults, EveryCableButTheClassicOneReadsTheChainFirst) {
    dir.write("song.spc", spcFileBytes(5));
    const std::string cable = std::string("sim:cable=") + GetParam().wire + ",devices=4BA00477/4,02D020DD/10";
    const CliResult result = run({"upload", "--cable", cable, "song.spc"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(has(result.out, "device 1: 0x4BA00477, 4-bit IR, held BYPASS\n"), GetParam().readsChain) << result.out;
}

INSTANTIATE_TEST_SUITE_P(, ChainCliDefaults,
                         testing::Values(DefaultChainCase{"usb", false}, DefaultChainCase{"usb2", true},
                                         DefaultChainCase{"ftdi", true}),
                         [](const testing::TestParamInfo<DefaultChainCase>& info) { return std::string(info.param.wire); });

struct PositionCase {
    const char* name;
    std::string devices;  // nearest TDO first
    bool rom;
    bool refused;
};

class ChainCliPositions : public ChainCli, public testing::WithParamInterface<PositionCase> {};

TEST_P(ChainCliPositions, DeliveredIntactOrRefused) {
    const PositionCase& c = GetParam();
    const Bytes spc = spcFileBytes(5);
    Bytes rom = patternBytes(70000, 3);
    dir.write("song.spc", spc);
    dir.write("game.sfc", rom);
    dir.write("Travik.ini", {});
    const CliResult result =
        run({"upload", "--cable", "sim:devices=" + c.devices, "--chain", "auto", c.rom ? "game.sfc" : "song.spc"});
    if (c.refused) {
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(has(result.err, "write err (The data cannot reach the FPGA:")) << result.err;
        EXPECT_FALSE(has(result.out, "closed: yes")) << result.out;
        return;
    }
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(has(result.out, "closed: yes")) << result.out;
    Bytes sent = c.rom ? rom : Bytes(spc.begin(), spc.begin() + kSpcImage);
    if (c.rom) sent.resize(2 * 65536, 0);  // whole 64 KiB blocks, the last padded with zeros
    EXPECT_TRUE(has(result.out, "sha256: " + Sha256::hex(Sha256::of(sent)))) << result.out;
}

const std::string kNearTdo = std::string(kFpga) + "," + kArm + "," + kArtix;
const std::string kMiddle = std::string(kArm) + "," + kFpga + "," + kArtix;
const std::string kNearTdi = std::string(kArm) + "," + kArtix + "," + kFpga;

INSTANTIATE_TEST_SUITE_P(Chains, ChainCliPositions,
                         testing::Values(PositionCase{"NearTdoRom", kNearTdo, true, false},
                                         PositionCase{"NearTdoSpc", kNearTdo, false, true},
                                         PositionCase{"MiddleRom", kMiddle, true, false},
                                         PositionCase{"MiddleSpc", kMiddle, false, true},
                                         PositionCase{"NearTdiRom", kNearTdi, true, false},
                                         PositionCase{"NearTdiSpc", kNearTdi, false, false}),
                         [](const testing::TestParamInfo<PositionCase>& info) { return std::string(info.param.name); });

TEST_F(ChainCli, BoardOffFailsTheOpenAndSendsNothingAfterTheScan) {
    dir.write("song.spc", spcFileBytes(5));
    const CliResult result = run({"upload", "--cable", "sim:board=off", "--chain", "auto", "song.spc"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(has(result.err, "FPGA board is not connected. (the cable is there but no JTAG device answers"))
        << result.err;
    const CliResult probe = run({"probe", "--cable", "sim:board=off", "--chain", "auto"});
    EXPECT_EQ(probe.exitCode, 1);
    EXPECT_TRUE(has(probe.err, "no JTAG device answers")) << probe.err;
}

// The chain scan in wire bytes, worked out from the protocol: reset and the
// walk to Shift-DR (9 clock pairs), 136 read bytes of ones for the IDCODEs
// (3 shift commands), out to Shift-IR (10 pairs), 256 bytes of zeros to fill
// 32 instruction registers of up to 64 bits (5 commands), 264 read bytes of
// ones (5 commands), 5 pairs to Test-Logic-Reset and the byte that lets go.
constexpr std::size_t kScanWireBytes = 18 + (3 + 136) + 20 + (5 + 256) + (5 + 264) + 10 + 1;

// A board that answers nothing: the open fails after the scan, and the
// capture (under the chain's sending) holds the scan alone, as one write.
TEST_F(ChainCli, BoardOffCaptureHoldsTheScanAlone) {
    dir.write("song.spc", spcFileBytes(5));
    const std::string capture = dir.file("wire.cap");
    const CliResult result =
        run({"upload", "--cable", "sim:board=off", "--chain", "auto", "--capture", capture, "song.spc"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(has(result.err, "FPGA board is not connected. (the cable is there but no JTAG device answers"))
        << result.err;
    std::string error;
    const std::optional<CaptureRecords> records = readCaptureFile(capture, error);
    ASSERT_TRUE(records) << error;
    ASSERT_EQ(records->size(), 1u);
    const Bytes& scan = records->front();
    ASSERT_EQ(scan.size(), kScanWireBytes);
    // Test-Logic-Reset first (TMS high, output enable, nCE and nCS high), the
    // first reading shift after the walk, and the levels let go at the end.
    EXPECT_EQ(Bytes(scan.begin(), scan.begin() + 2), (Bytes{0x2E, 0x2F}));
    EXPECT_EQ(scan[18], 0xC0 | 63);
    EXPECT_EQ(scan.back(), 0x0C);
}

TEST_F(ChainCli, ProbeListsTheChainAndTheTarget) {
    const CliResult result = run({"probe", "--cable", "sim:devices=" + kMiddle, "--chain", "auto"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(has(result.out, "1  0x4BA00477  ARM JTAG-DP (CoreSight debug port)  IR 4\n")) << result.out;
    EXPECT_TRUE(has(result.out, "2  0x020F30DD  EP3C25/EP4CE22/10CL025 (Cyclone III/IV E/10 LP)  IR 10  <- receives"))
        << result.out;
    EXPECT_TRUE(has(result.out, "3  0x0362D093  XC7A35T (Artix-7)  IR 6\n")) << result.out;
}

TEST_F(ChainCli, MalformedChainIsAUsageError) {
    for (const char* value : {"", "bogus", "target=0", "irlen=0x1:1", "target=2,target=3"}) {
        const CliResult result = run({"probe", "--cable", "sim", "--chain", value});
        EXPECT_EQ(result.exitCode, 2) << value;
    }
}

}  // namespace
