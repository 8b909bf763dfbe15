// travik-cli with --chain against the simulated board's chains: what reaches
// the FPGA, what the other devices hold, and what is refused. Which uploads
// go through is worked out by hand: an SPC image starts FF 00, so it cannot
// pass a BYPASS register between TDI and the FPGA (its first bit is a 1); a
// ROM image starts 00 00 00 n and can.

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

Bytes spcFileBytes() {
    Bytes file = patternBytes(66048, 5);
    const std::string signature = "SNES-SPC700 Sound File Data v0.30";
    std::copy(signature.begin(), signature.end(), file.begin());
    file[0x21] = 0x1A;
    file[0x22] = 0x1A;
    return file;
}

struct ChainCli : testing::Test {
    CliResult run(std::vector<std::string> args) {
        return runCli(CliCommand{TRAVIK_CLI_PATH, std::move(args), dir.path(), dir.path()});
    }
    ScratchDir dir;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(ChainCli, De10NanoChainTakesTheSpcWithTheDebugPortInBypass) {
    const Bytes spc = spcFileBytes();
    dir.write("song.spc", spc);
    const CliResult result =
        run({"upload", "--cable", "sim:devices=4BA00477/4,02D020DD/10", "--chain", "auto", "song.spc"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(has(result.out, "closed: yes")) << result.out;
    const std::string digest = Sha256::hex(Sha256::of(std::span(spc).first(kSpcImage)));
    EXPECT_TRUE(has(result.out, "sha256: " + digest)) << result.out;
    EXPECT_TRUE(has(result.out, "device 1: 0x4BA00477, 4-bit IR, held BYPASS\n")) << result.out;
}

struct PositionCase {
    const char* name;
    std::string devices;  // nearest TDO first
    bool rom;
    bool refused;
};

class ChainCliPositions : public ChainCli, public testing::WithParamInterface<PositionCase> {};

TEST_P(ChainCliPositions, DeliveredIntactOrRefused) {
    const PositionCase& c = GetParam();
    const Bytes spc = spcFileBytes();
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
    dir.write("song.spc", spcFileBytes());
    const CliResult result = run({"upload", "--cable", "sim:board=off", "--chain", "auto", "song.spc"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(has(result.err, "FPGA board is not connected. (the cable is there but no JTAG device answers"))
        << result.err;
    const CliResult probe = run({"probe", "--cable", "sim:board=off", "--chain", "auto"});
    EXPECT_EQ(probe.exitCode, 1);
    EXPECT_TRUE(has(probe.err, "no JTAG device answers")) << probe.err;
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
