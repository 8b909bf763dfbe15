// The chain read off TDO, the IR lengths, the target and the BYPASS
// arithmetic. Every expected bit pattern is worked out by hand below.
//
// IDCODEs on TDO come least significant bit first; each nibble reversed:
//   0x02D020DD (5CSEBA6, DE10-Nano FPGA)  1011 1011 0000 0100 0000 1011 0100 0000
//   0x4BA00477 (HPS debug port)           1110 1110 0010 0000 0000 0101 1101 0010
//   0x020F30DD (EP4CE22)                  1011 1011 0000 1100 1111 0000 0100 0000
//   0x12345679 (no known part)            1001 1110 0110 1010 0010 1100 0100 1000
//
// Chain order on the Cyclone V SoC boards: TDI enters the HPS debug port,
// whose TDO feeds the FPGA, whose TDO is the cable's (Quartus lists the
// chain TDI first and shows SOCVHPS as device 1, the FPGA as device 2).
// So TDO gives the FPGA's IDCODE first, then the debug port's.

#include "jtag_chain.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kFpgaDe10 = "1011 1011 0000 0100 0000 1011 0100 0000";
constexpr std::string_view kHpsDap = "1110 1110 0010 0000 0000 0101 1101 0010";
constexpr std::string_view kEp4ce22 = "1011 1011 0000 1100 1111 0000 0100 0000";
constexpr std::string_view kUnknownPart = "1001 1110 0110 1010 0010 1100 0100 1000";

// '0' and '1' in shift order; anything else is spacing.
ScanBits bits(std::string_view text) {
    ScanBits result;
    for (const char c : text) {
        if (c == '0' || c == '1') result.push_back(c == '1');
    }
    return result;
}

std::string ones(std::size_t n) { return std::string(n, '1'); }
std::string zeros(std::size_t n) { return std::string(n, '0'); }
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) text += part;
    return text;
}

ChainDevice id(std::uint32_t idcode) { return {idcode}; }
const ChainDevice kBypass{std::nullopt};

// ---- reading the chain ------------------------------------------------------

struct ReadCase {
    std::string name;
    std::string tdo;
    ChainReadStatus status;
    std::vector<ChainDevice> devices;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadChainTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadChainTest, FindsTheDevicesNearestTdoFirst) {
    const ChainRead read = readChain(bits(GetParam().tdo));
    EXPECT_EQ(read.status, GetParam().status);
    EXPECT_EQ(read.devices, GetParam().devices);
    EXPECT_EQ(chainReadMessage(read.status).empty(), read.status == ChainReadStatus::Ok);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, ReadChainTest,
    testing::Values(
        ReadCase{"OneFpga", cat({kEp4ce22, ones(32)}), ChainReadStatus::Ok, {id(0x020F30DD)}},
        ReadCase{"De10Nano", cat({kFpgaDe10, kHpsDap, ones(32)}), ChainReadStatus::Ok,
                 {id(0x02D020DD), id(0x4BA00477)}},
        // FPGA nearest TDO, a device in BYPASS (a single 0), the debug port nearest TDI.
        ReadCase{"ThreeWithBypass", cat({kEp4ce22, "0", kHpsDap, ones(32)}), ChainReadStatus::Ok,
                 {id(0x020F30DD), kBypass, id(0x4BA00477)}},
        ReadCase{"BypassOnly", cat({"00", ones(32)}), ChainReadStatus::Ok, {kBypass, kBypass}},
        // The flood goes on past the mark; what follows it is not read.
        ReadCase{"OnesAfterTheMark", cat({"0", ones(40)}), ChainReadStatus::Ok, {kBypass}},
        ReadCase{"ThirtyTwoDevices", cat({zeros(32), ones(32)}), ChainReadStatus::Ok,
                 std::vector<ChainDevice>(32, kBypass)},
        ReadCase{"ThirtyThreeDevices", cat({zeros(33), ones(32)}), ChainReadStatus::TooManyDevices, {}},
        ReadCase{"AllOnes", ones(64), ChainReadStatus::NoDevice, {}},
        ReadCase{"AllZeros", zeros(100), ChainReadStatus::NoDevice, {}},
        ReadCase{"Empty", "", ChainReadStatus::Truncated, {}},
        ReadCase{"IdcodeCutShort", std::string(kHpsDap.substr(0, 20)), ChainReadStatus::Truncated, {}},
        // A whole IDCODE, then only 31 ones: the mark is one bit short.
        ReadCase{"MarkCutShort", cat({kHpsDap, ones(31)}), ChainReadStatus::Truncated, {}},
        ReadCase{"EndsAfterBypass", cat({kHpsDap, "0"}), ChainReadStatus::Truncated, {}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// ---- total IR length --------------------------------------------------------

struct IrFloodCase {
    std::string name;
    std::string tdo;
    std::optional<unsigned> length;
};

void PrintTo(const IrFloodCase& c, std::ostream* os) { *os << c.name; }

class TotalIrLengthTest : public testing::TestWithParam<IrFloodCase> {};

TEST_P(TotalIrLengthTest, CountsTheZerosAheadOfTheOnes) {
    std::string error;
    EXPECT_EQ(totalIrLength(bits(GetParam().tdo), error), GetParam().length);
    EXPECT_EQ(error.empty(), GetParam().length.has_value()) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Floods, TotalIrLengthTest,
    testing::Values(IrFloodCase{"OneFpga", cat({zeros(10), ones(20)}), 10u},
                    IrFloodCase{"De10Nano", cat({zeros(14), ones(20)}), 14u},  // 10 + 4
                    IrFloodCase{"Shortest", "0011", 2u},
                    IrFloodCase{"NoOnes", zeros(200), std::nullopt},
                    IrFloodCase{"Empty", "", std::nullopt},
                    IrFloodCase{"OneAtOnce", ones(20), std::nullopt},
                    IrFloodCase{"OneBitRegister", "0111", std::nullopt},
                    IrFloodCase{"ZeroAfterOnes", cat({zeros(10), "1101"}), std::nullopt}),
    [](const testing::TestParamInfo<IrFloodCase>& info) { return info.param.name; });

// ---- each device's IR length -----------------------------------------------

TEST(IrLengthsTest, TakesKnownPartsAndGivesTheRemainderToOneUnknown) {
    struct Case {
        std::vector<ChainDevice> devices;
        unsigned total;
        std::vector<IrLengthOverride> overrides;
        std::vector<unsigned> lengths;
    };
    const std::vector<Case> cases = {
        {{id(0x02D020DD), id(0x4BA00477)}, 14, {}, {10, 4}},
        {{id(0x02D020DD), id(0x12345679)}, 16, {}, {10, 6}},  // 16 - 10
        {{kBypass, id(0x020F30DD)}, 18, {}, {8, 10}},         // 18 - 10
        {{id(0x02D020DD), id(0x4BA00477)}, 15, {{0x4BA00477, 5}}, {10, 5}},  // the user's length wins
        // Two unknown, one given by the user: the other gets 30 - 6 - 10.
        {{id(0x12345679), id(0x1234ABCD), id(0x020F30DD)}, 30, {{0x1234ABCD, 6}}, {14, 6, 10}},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(irLengths(c.devices, c.total, c.overrides, error), c.lengths) << error;
    }
}

TEST(IrLengthsTest, RefusesWhatDoesNotAddUp) {
    struct Case {
        std::vector<ChainDevice> devices;
        unsigned total;
        std::vector<std::string> named;  // what the message must name
    };
    const std::vector<Case> cases = {
        {{id(0x12345679), id(0x1234ABCD), id(0x020F30DD)}, 30, {"0x12345679", "0x1234ABCD", "irlen="}},
        {{kBypass, id(0x12345679)}, 30, {"device 1 (no IDCODE)", "0x12345679"}},
        {{id(0x02D020DD), id(0x4BA00477)}, 15, {"14", "15"}},        // all known, one bit more
        {{id(0x02D020DD), id(0x12345679)}, 11, {"0x12345679"}},      // one bit left: too short
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(irLengths(c.devices, c.total, {}, error).has_value());
        for (const std::string& part : c.named) EXPECT_NE(error.find(part), std::string::npos) << error;
    }
}

// ---- the target -------------------------------------------------------------

TEST(ChooseTargetTest, PicksTheOneAlteraFpgaOrTheChosenPosition) {
    struct Case {
        std::vector<ChainDevice> devices;
        std::vector<unsigned> lengths;
        std::optional<unsigned> position;
        std::size_t index;
    };
    const std::vector<Case> cases = {
        {{id(0x02D020DD), id(0x4BA00477)}, {10, 4}, std::nullopt, 0},
        {{id(0x4BA00477), id(0x02D020DD)}, {4, 10}, std::nullopt, 1},
        {{id(0x020A10DD), id(0x020F30DD)}, {10, 10}, std::nullopt, 1},  // a MAX II CPLD is no target
        {{id(0x020F30DD), id(0x02D020DD)}, {10, 10}, 2u, 1},
        {{kBypass, id(0x4BA00477)}, {10, 4}, 1u, 0},  // unknown, but its 10 bits fit
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(chooseTarget(c.devices, c.lengths, c.position, error), c.index) << error;
    }
}

TEST(ChooseTargetTest, RefusesNoneAmbiguousAndImpossibleChoices) {
    struct Case {
        std::vector<ChainDevice> devices;
        std::vector<unsigned> lengths;
        std::optional<unsigned> position;
        std::vector<std::string> named;
    };
    const std::vector<Case> cases = {
        {{id(0x4BA00477), id(0x0362D093)}, {4, 6}, std::nullopt, {"no Altera FPGA", "target=N"}},
        {{id(0x020F30DD), id(0x02D020DD)}, {10, 10}, std::nullopt, {"0x020F30DD", "0x02D020DD", "target=N"}},
        {{id(0x02D020DD), id(0x4BA00477)}, {10, 4}, 3u, {"no device 3", "holds 2"}},
        {{id(0x02D020DD), id(0x4BA00477)}, {10, 4}, 2u, {"device 2", "4-bit"}},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(chooseTarget(c.devices, c.lengths, c.position, error).has_value());
        for (const std::string& part : c.named) EXPECT_NE(error.find(part), std::string::npos) << error;
    }
}

// ---- the BYPASS arithmetic --------------------------------------------------
//
// Three devices with IRs of 4 (debug port), 6 (Xilinx) and 10 (the FPGA), the
// FPGA in each position from TDO. The IR scan shifts the devices nearer TDO
// first, so their ones go ahead of the FPGA's ten bits. In a data scan only
// the BYPASS registers between TDI and the FPGA (those after it in the list)
// delay what reaches it.

struct Position {
    std::string name;
    std::vector<unsigned> lengths;
    std::size_t target;
    BypassPlan plan;
    std::string user1Ir;  // USER1 = 0x00E: 0111000000 least significant bit first
};

const std::vector<Position>& positions() {
    static const std::vector<Position> cases = {
        {"NearestTdo", {10, 4, 6}, 0, {0, 10, 2}, "0111000000 1111111111"},
        {"Middle", {4, 10, 6}, 1, {4, 6, 1}, "1111 0111000000 111111"},
        {"NearestTdi", {4, 6, 10}, 2, {10, 0, 0}, "1111111111 0111000000"},
    };
    return cases;
}

// What the target receives in a data scan: each BYPASS register ahead of it
// captured a 0 and passes on what it held one clock before.
ScanBits receivedByTarget(const ScanBits& sent, unsigned bypassAhead) {
    ScanBits registers(bypassAhead, false);
    ScanBits received;
    for (const bool bit : sent) {
        registers.insert(registers.begin(), bit);
        received.push_back(registers.back());
        registers.pop_back();
    }
    return received;
}

void PrintTo(const Position& p, std::ostream* os) { *os << p.name; }

class BypassTest : public testing::TestWithParam<Position> {};

TEST_P(BypassTest, PlansTheIrOnesAndTheDataDelay) {
    const Position& p = GetParam();
    EXPECT_EQ(bypassPlan(p.lengths, p.target), p.plan);
    EXPECT_EQ(irScan(p.plan, 0x00E, 10), bits(p.user1Ir));
}

// ROM header 00 00 00 04, then the closing 1: 24 zeros, 0x04 as 00100000, 1.
// Each BYPASS register ahead takes the place of one leading zero, and as many
// ones go in at the end to keep the clock count.
TEST_P(BypassTest, DeliversScansThatStartWithZeros) {
    const Position& p = GetParam();
    struct Scan {
        ScanBits scan;
        std::vector<std::string> sent;  // by position: ahead 2, 1, 0
    };
    const std::vector<Scan> scans = {
        {scanBitsOf(std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x04}, true),
         {cat({zeros(22), "00100000", "1", "11"}), cat({zeros(23), "00100000", "1", "1"}),
          cat({zeros(24), "00100000", "1"})}},
        // The USER1 data scan: one byte 0 and the closing 1.
        {scanBitsOf(std::vector<std::uint8_t>{0x00}, true), {"0000001 11", "00000001 1", "000000001"}},
    };
    for (const Scan& s : scans) {
        std::string error;
        const std::optional<ScanBits> sent = drScan(p.plan, s.scan, error);
        ASSERT_TRUE(sent.has_value()) << error;
        EXPECT_EQ(*sent, bits(s.sent[2 - p.plan.drBypassAhead]));
        EXPECT_EQ(receivedByTarget(*sent, p.plan.drBypassAhead), s.scan);
    }
}

// SPC header FF 00: the first bit is a 1, which no BYPASS register can stand for.
TEST_P(BypassTest, RefusesAScanStartingWithAOneBehindBypassedDevices) {
    const Position& p = GetParam();
    const ScanBits spc = scanBitsOf(std::vector<std::uint8_t>{0xFF, 0x00}, true);
    std::string error;
    const std::optional<ScanBits> sent = drScan(p.plan, spc, error);
    if (p.plan.drBypassAhead == 0) {
        ASSERT_TRUE(sent.has_value()) << error;
        EXPECT_EQ(*sent, bits("11111111 00000000 1"));
    } else {
        EXPECT_FALSE(sent.has_value());
        EXPECT_NE(error.find("bit 0 is a 1"), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(FpgaPositions, BypassTest, testing::ValuesIn(positions()),
                         [](const testing::TestParamInfo<Position>& info) { return info.param.name; });

TEST(DrScanTest, ALaterOneIsRefusedOnlyWhenItFallsAmongTheStandIns) {
    // Two registers ahead stand for bits 0 and 1, both zeros; a third would
    // have to stand for bit 2, a 1.
    const ScanBits scan = bits("001 1");
    std::string error;
    EXPECT_EQ(drScan({0, 0, 2}, scan, error), bits("11 11"));
    EXPECT_FALSE(drScan({0, 0, 3}, scan, error).has_value());
    EXPECT_NE(error.find("bit 2 is a 1"), std::string::npos) << error;
    // Fewer bits than registers ahead: the target gets the registers' zeros.
    EXPECT_EQ(drScan({0, 0, 3}, bits("00"), error), bits("11"));
}

}  // namespace
