// The cable kinds: which device is which, its channel's pins, and the clock
// it runs at.

#include "cable_kinds.h"

#include <gtest/gtest.h>

namespace {

TEST(CableKinds, DevicesAreKnownByIdsAndWhereNeededByProductString) {
    const struct {
        std::uint16_t vendor;
        std::uint16_t productId;
        const char* product;
        const char* kind;  // null: not a cable Travik knows
        bool generic;
    } cases[] = {
        {0x09FB, 0x6001, "USB-Blaster", "USB-Blaster", false},
        {0x09FB, 0x6003, "USB-Blaster II", "USB-Blaster", false},
        {0x09FB, 0x6022, "USB-Blaster III", "USB-Blaster III", false},
        {0x0403, 0x6010, "Arrow USB Blaster", "Arrow USB Blaster", false},
        {0x0403, 0x6010, "Dual RS232-HS", "FT2232H", true},
        {0x0403, 0x6010, "Arrow USB Blaster B", "FT2232H", true},
        {0x0403, 0x6014, "Single RS232-HS", "FT232H", true},
        {0x0403, 0x6001, "FT232R USB UART", nullptr, false},
        {0x09FB, 0x6010, "USB-BlasterII", "USB-Blaster II", false},
        {0x09FB, 0x6810, "", "USB-Blaster II", false},
        {0x09FB, 0x6011, "USB-Blaster", nullptr, false},
    };
    for (const auto& c : cases) {
        const CableKind* kind = kindOf(c.vendor, c.productId, c.product);
        if (c.kind == nullptr) {
            EXPECT_EQ(kind, nullptr) << c.product;
            continue;
        }
        ASSERT_NE(kind, nullptr) << c.product;
        EXPECT_EQ(kind->name, c.kind) << c.product;
        EXPECT_EQ(kind->generic, c.generic) << c.product;
        // Only the bare FX2 waits for firmware.
        EXPECT_EQ(kind->needsFirmware, c.productId == 0x6810 && c.vendor == 0x09FB) << c.product;
    }
}

// TCK = 60 MHz / (2 (1 + divisor)): on-board cables default to 30 MHz
// (divisor 0), flying-lead modules to 15 MHz (divisor 1); tck= takes the
// fastest clock not above it.
TEST(CableKinds, SetUpCarriesThePinsAndTheClock) {
    const struct {
        const char* product;
        std::uint16_t vendor;
        std::uint16_t productId;
        std::optional<std::uint32_t> tckHz;
        std::uint16_t divisor;
        std::uint8_t lowValue, lowDirection, highValue, highDirection;
    } cases[] = {
        {"USB-Blaster III", 0x09FB, 0x6022, {}, 0, 0x08, 0x3B, 0x58, 0xB0},
        {"Arrow USB Blaster", 0x0403, 0x6010, {}, 0, 0x08, 0x0B, 0x00, 0x00},
        {"FT2232H", 0x0403, 0x6010, {}, 1, 0x08, 0x0B, 0x00, 0x00},
        {"FT232H", 0x0403, 0x6014, {}, 1, 0x08, 0x0B, 0x00, 0x00},
        {"FT232H", 0x0403, 0x6014, 10'000'000, 2, 0x08, 0x0B, 0x00, 0x00},   // 10 MHz exactly
        {"FT232H", 0x0403, 0x6014, 7'500'000, 3, 0x08, 0x0B, 0x00, 0x00},    // 7.5 MHz exactly
        {"FT232H", 0x0403, 0x6014, 7'000'000, 4, 0x08, 0x0B, 0x00, 0x00},    // 6 MHz, not 7.5
        {"Arrow USB Blaster", 0x0403, 0x6010, 1'000'000, 29, 0x08, 0x0B, 0x00, 0x00},
    };
    for (const auto& c : cases) {
        const CableKind* kind = kindOf(c.vendor, c.productId, c.product);
        ASSERT_NE(kind, nullptr) << c.product;
        const mpsse::Setup setup = setupFor(*kind, c.tckHz);
        EXPECT_EQ(setup.divisor, c.divisor) << c.product;
        EXPECT_EQ(setup.lowValue, c.lowValue) << c.product;
        EXPECT_EQ(setup.lowDirection, c.lowDirection) << c.product;
        EXPECT_EQ(setup.highValue, c.highValue) << c.product;
        EXPECT_EQ(setup.highDirection, c.highDirection) << c.product;
    }
    EXPECT_EQ(setupFor(customKind(0x1D50, 0x602B, FtdiChannel::B), {}).divisor, 1);
}

}  // namespace
