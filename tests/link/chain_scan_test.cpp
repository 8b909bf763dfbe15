// The chain scan against a small modelled chain that answers reads. The
// expected plans are worked out by hand from the devices' IR lengths:
// instruction ones ahead of the target = IR bits of the devices nearer TDO,
// behind it = those nearer TDI; BYPASS registers ahead in a data scan = the
// number of devices nearer TDI.

#include "chain_board.h"
#include "chain_scan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using chaintest::ChainBoard;
using chaintest::ChainBoardSession;
using chaintest::Part;

constexpr std::uint32_t kEp4ce22 = 0x020F30DD;
constexpr std::uint32_t kDe10Fpga = 0x02D020DD;
constexpr std::uint32_t kArmDap = 0x4BA00477;
constexpr std::uint32_t kArtix = 0x0362D093;
constexpr std::uint32_t kUnknown = 0x12345679;

// One scan expectation. parts and expected positions run from the device nearest TDO, with target
// as a 0-based index. plan follows the hand rule: IR ones ahead of the target, IR ones behind it,
// then BYPASS registers ahead in a data scan.
struct ScanCase {
    const char* name;
    std::vector<Part> parts;  // nearest TDO first
    std::vector<unsigned> irLengths;
    std::size_t target;
    BypassPlan plan;
};

class ChainScanFound : public testing::TestWithParam<ScanCase> {};

// Each chain is scanned with no target and no overrides. The board must end in Test-Logic-Reset,
// so the scan has to walk the TAP back there after reading.
TEST_P(ChainScanFound, ReadsDevicesLengthsAndPlan) {
    const ScanCase& c = GetParam();
    ChainBoard board(c.parts);
    ChainBoardSession session(board);
    ChainLayout layout;
    std::string error;
    ASSERT_TRUE(scanChain(&session, ChainOption{ChainOption::Mode::Auto, {}, {}}, layout, error)) << error;
    ASSERT_EQ(layout.devices.size(), c.parts.size());
    for (std::size_t i = 0; i < c.parts.size(); ++i) EXPECT_EQ(layout.devices[i].idcode, c.parts[i].idcode) << i;
    EXPECT_EQ(layout.irLengths, c.irLengths);
    EXPECT_EQ(layout.target, c.target);
    EXPECT_EQ(layout.plan, c.plan);
    EXPECT_EQ(board.state(), TapState::TestLogicReset);
}

// Worked cases. FpgaInTheMiddle {4,10,6} gives 4 ones ahead, 6 behind, and one bypass (the Artix
// nearer TDI). UnknownLengthFromTheTotal has a total of 17; the known 10 leaves 7 for the unlisted
// part. BypassOnlyDevice answers with no IDCODE, yet its 5 bits still come from the total.
INSTANTIATE_TEST_SUITE_P(
    Chains, ChainScanFound,
    testing::Values(ScanCase{"OneEp4ce22", {{kEp4ce22, 10}}, {10}, 0, {0, 0, 0}},
                    ScanCase{"DebugPortNearTdo", {{kArmDap, 4}, {kDe10Fpga, 10}}, {4, 10}, 1, {4, 0, 0}},
                    ScanCase{"FpgaNearTdo", {{kDe10Fpga, 10}, {kArmDap, 4}}, {10, 4}, 0, {0, 4, 1}},
                    ScanCase{"FpgaInTheMiddle", {{kArmDap, 4}, {kEp4ce22, 10}, {kArtix, 6}}, {4, 10, 6}, 1, {4, 6, 1}},
                    ScanCase{"FpgaNearTdi", {{kArtix, 6}, {kArmDap, 4}, {kEp4ce22, 10}}, {6, 4, 10}, 2, {10, 0, 0}},
                    ScanCase{"UnknownLengthFromTheTotal", {{kUnknown, 7}, {kEp4ce22, 10}}, {7, 10}, 1, {7, 0, 0}},
                    ScanCase{"BypassOnlyDevice", {{kEp4ce22, 10}, {std::nullopt, 5}}, {10, 5}, 0, {0, 5, 1}}),
    [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// powered=false makes the board answer nothing. answers=false makes the cable's reads never
// complete. option is parsed text, so a case can pass target= or irlen= values.
struct FailCase {
    const char* name;
    std::vector<Part> parts;
    bool powered;
    bool answers;
    std::string option;
    std::string error;
};

class ChainScanFails : public testing::TestWithParam<FailCase> {};

TEST_P(ChainScanFails, SaysWhy) {
    const FailCase& c = GetParam();
    ChainBoard board(c.parts);
    board.powered = c.powered;
    board.answersReads = c.answers;
    ChainBoardSession session(board);
    std::string error;
    const std::optional<ChainOption> option = parseChainOption(c.option, error);
    ASSERT_TRUE(option) << error;
    ChainLayout layout;
    // The 25 ms timeout keeps NoAnswer short, and its message must quote that same figure.
    EXPECT_FALSE(scanChain(&session, *option, layout, error, std::chrono::milliseconds(25)));
    EXPECT_EQ(error, c.error);
}

// Expected messages are matched whole. In TargetNotTenBits, target=1 counts from 1 at the TDO end,
// so it picks the 4-bit debug port instead of the 10-bit FPGA.
INSTANTIATE_TEST_SUITE_P(
    Chains, ChainScanFails,
    testing::Values(
        FailCase{"BoardOff", {{kEp4ce22, 10}}, false, true, "auto",
                 "the cable is there but no JTAG device answers: is the board powered, and is the cable on its JTAG "
                 "header?"},
        FailCase{"NoAnswer", {{kEp4ce22, 10}}, true, false, "auto", "the cable did not answer a read within 25 ms"},
        FailCase{"NoFpga", {{kArmDap, 4}, {kArtix, 6}}, true, true, "auto",
                 "There is no Altera FPGA on the JTAG chain; choose the device with --chain target=N."},
        FailCase{"TwoUnknown", {{kUnknown, 5}, {0x1234567B, 3}, {kEp4ce22, 10}}, true, true, "auto",
                 "The instruction register lengths of device 1 (0x12345679) and device 2 (0x1234567B) are unknown; "
                 "give them with --chain irlen=IDCODE:BITS."},
        FailCase{"TargetNotTenBits", {{kArmDap, 4}, {kEp4ce22, 10}}, true, true, "target=1",
                 "The chosen device 1 (0x4BA00477, ARM JTAG-DP (CoreSight debug port)) has a 4-bit instruction "
                 "register; the FPGA needs 10."}),
    [](const testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

// This chain fails as TwoUnknown without help. Giving the first part 5 bits leaves 18 - 5 - 10 = 3
// for the second. With the FPGA nearest TDI, 5 + 3 = 8 ones go ahead and nothing bypasses it.
TEST(ChainScan, IrLengthGivenByTheUserSettlesTwoUnknownParts) {
    ChainBoard board({{kUnknown, 5}, {0x1234567B, 3}, {kEp4ce22, 10}});
    ChainBoardSession session(board);
    std::string error;
    const std::optional<ChainOption> option = parseChainOption("irlen=0x12345679:5", error);
    ASSERT_TRUE(option) << error;
    ChainLayout layout;
    ASSERT_TRUE(scanChain(&session, *option, layout, error)) << error;
    EXPECT_EQ(layout.irLengths, (std::vector<unsigned>{5, 3, 10}));
    EXPECT_EQ(layout.plan, (BypassPlan{8, 0, 0}));
}

// The layout is filled by hand, so no scan is needed. Numbering starts at 1. Only the target
// carries the receiving mark. A device without an IDCODE is padded to the IDCODE column's width
// and shown as an unknown part.
TEST(ChainScan, ListsEachDeviceWithItsPartAndTheTarget) {
    ChainLayout layout;
    layout.devices = {{kArmDap}, {kEp4ce22}, {std::nullopt}};
    layout.irLengths = {4, 10, 5};
    layout.target = 1;
    EXPECT_EQ(describeChainDevice(layout, 0), "1  0x4BA00477  ARM JTAG-DP (CoreSight debug port)  IR 4");
    EXPECT_EQ(describeChainDevice(layout, 1),
              "2  0x020F30DD  EP3C25/EP4CE22/10CL025 (Cyclone III/IV E/10 LP)  IR 10  <- receives the streams");
    EXPECT_EQ(describeChainDevice(layout, 2), "3  no IDCODE   unknown part  IR 5");
}

}  // namespace
