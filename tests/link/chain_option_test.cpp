// The --chain values and the part table.

#include "chain_option.h"
#include "jtag_parts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct GoodValue {
    std::string text;
    ChainOption::Mode mode;
    std::optional<unsigned> target;
    std::vector<std::pair<std::uint32_t, unsigned>> irLengths;
};

TEST(ChainOptionTest, ParsesEachValueAndTheirCombinations) {
    const std::vector<GoodValue> cases = {
        {"auto", ChainOption::Mode::Auto, std::nullopt, {}},
        {"single", ChainOption::Mode::Single, std::nullopt, {}},
        {"target=2", ChainOption::Mode::Auto, 2u, {}},
        {"target=32", ChainOption::Mode::Auto, 32u, {}},
        {"auto,target=2,irlen=0x1234ABCD:6", ChainOption::Mode::Auto, 2u, {{0x1234ABCD, 6}}},
        {"irlen=4ba00477:4,irlen=0X0000081B:8", ChainOption::Mode::Auto, std::nullopt,
         {{0x4BA00477, 4}, {0x0000081B, 8}}},
        {"irlen=0x1:2", ChainOption::Mode::Auto, std::nullopt, {{0x1, 2}}},
        {"irlen=0xFFFFFFFE:64", ChainOption::Mode::Auto, std::nullopt, {{0xFFFFFFFE, 64}}},
    };
    for (const GoodValue& c : cases) {
        std::string error;
        const std::optional<ChainOption> option = parseChainOption(c.text, error);
        ASSERT_TRUE(option.has_value()) << c.text << ": " << error;
        EXPECT_EQ(option->mode, c.mode) << c.text;
        EXPECT_EQ(option->target, c.target) << c.text;
        std::vector<std::pair<std::uint32_t, unsigned>> lengths;
        for (const IrLengthOverride& given : option->irLengths) lengths.emplace_back(given.idcode, given.bits);
        EXPECT_EQ(lengths, c.irLengths) << c.text;
    }
}

TEST(ChainOptionTest, RefusesMalformedValuesWithAMessage) {
    const std::vector<std::string> cases = {
        "", "auto,", ",auto", "auto,,single", "AUTO", "bogus", "auto=1",
        "target=0", "target=33", "target=x", "target=", "target=+1", "target=-1", "target=1,target=2",
        "irlen=0x1234:1", "irlen=0x1234:65", "irlen=0x123456789:4", "irlen=1234", "irlen=:4",
        "irlen=0x:4", "irlen=0x1234:", "irlen=0x12G4:4", "irlen=0xAB:4,irlen=0xab:5",
        "single,auto", "single,target=1", "irlen=0x1:4,single",
    };
    for (const std::string& text : cases) {
        std::string error;
        EXPECT_FALSE(parseChainOption(text, error).has_value()) << text;
        EXPECT_NE(error.find("--chain"), std::string::npos) << text << ": " << error;
    }
}

// IR lengths from the parts' BSDL files; the version nibble (bits 31..28) of
// most parts is ignored, so later die revisions are still recognised.
struct PartCase {
    std::uint32_t idcode;
    std::optional<unsigned> irLength;
    bool alteraFpga;
};

TEST(PartTableTest, KnowsTheChainsOfTheSupportedBoards) {
    const std::vector<PartCase> cases = {
        {0x020F30DD, 10, true},          // EP4CE22 (DE0-Nano)
        {0x02D020DD, 10, true},          // 5CSEBA6 (DE10-Nano)
        {0x02D120DD, 10, true},          // 5CSEMA5 (DE1-SoC)
        {0x02D010DD, 10, true},          // 5CSEMA4 (DE0-Nano-SoC)
        {0x031050DD, 10, true},          // 10M50DAF484 (DE10-Lite)
        {0x131050DD, 10, true},          // the same, a later revision
        {0x020A10DD, 10, false},         // EPM240: a CPLD
        {0x0234A0DD, 10, true},          // no listed Altera part: still 10 bits
        {0x4BA00477, 4, false},          // HPS debug port
        {0x6BA00477, 4, false},          // a later JTAG-DP revision
        {0x1362D093, 6, false},          // XC7A35T, revision 1
        {0x41111043, 8, false},          // LFE5U-25
        {0x01111043, 8, false},          // LFE5UM-25
        {0x51111043, std::nullopt, false},  // no ECP5 line has version 5
        {0x12345679, std::nullopt, false},
    };
    for (const PartCase& c : cases) {
        const std::optional<PartInfo> part = findPart(c.idcode);
        EXPECT_EQ(part ? std::optional<unsigned>(part->irLength) : std::nullopt, c.irLength) << hexIdcode(c.idcode);
        EXPECT_EQ(part && isAlteraFpga(*part), c.alteraFpga) << hexIdcode(c.idcode);
    }
}

TEST(PartTableTest, ShowsIdcodesAsEightHexDigits) {
    EXPECT_EQ(hexIdcode(0x4BA00477), "0x4BA00477");
    EXPECT_EQ(hexIdcode(0x0000081B), "0x0000081B");
    // Altera's JEDEC id 0x06E sits in bits 11..1: 0x0DD >> 1.
    EXPECT_EQ(manufacturerOf(0x020F30DD), kAlteraManufacturer);
    EXPECT_EQ(manufacturerOf(0x4BA00477), 0x23B);  // ARM
}

}  // namespace
