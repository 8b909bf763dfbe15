#include "cable_kinds.h"

#include <algorithm>
#include <array>

namespace {

const std::array<CableKind, 9>& table() {
    // On-board cables have short traces designed for the full 30 MHz; the
    // generic modules reach the board over flying leads of unknown length,
    // so they start at half that.
    static const std::array<CableKind, 9> kinds = {{
        {.name = "USB-Blaster", .vendor = 0x09FB, .productId = 0x6001, .mpsse = false},
        {.name = "USB-Blaster", .vendor = 0x09FB, .productId = 0x6002, .mpsse = false},
        {.name = "USB-Blaster", .vendor = 0x09FB, .productId = 0x6003, .mpsse = false},
        // The USB-Blaster II runs the classic byte protocol once its firmware
        // is in; without it, it is an FX2 waiting to be loaded.
        {.name = "USB-Blaster II", .vendor = 0x09FB, .productId = 0x6010, .mpsse = false, .blaster2 = true},
        {.name = "USB-Blaster II", .vendor = 0x09FB, .productId = 0x6810, .mpsse = false, .blaster2 = true,
         .needsFirmware = true},
        // MPSSE on channel A; ADBUS4/5 and ACBUS4/6/7 drive the cable's
        // buffers (the pin values openFPGALoader's cable table gives).
        {.name = "USB-Blaster III", .vendor = 0x09FB, .productId = 0x6022, .lowValue = 0x08,
         .lowDirection = 0x3B, .highValue = 0x58, .highDirection = 0xB0, .defaultTckHz = kOnBoardTckHz},
        // Arrow's programmer notes: JTAG only, on the fixed channel A, FTDI's
        // default ids, found by the product string (channel B is the UART);
        // the CYC1000's udev rules likewise treat interface 0 as the JTAG.
        // No enable pins.
        {.name = "Arrow USB Blaster", .vendor = 0x0403, .productId = 0x6010, .productString = "Arrow USB Blaster",
         .defaultTckHz = kOnBoardTckHz},
        {.name = "FT2232H", .vendor = 0x0403, .productId = 0x6010, .generic = true, .defaultTckHz = kFlyingLeadTckHz},
        {.name = "FT232H", .vendor = 0x0403, .productId = 0x6014, .generic = true, .defaultTckHz = kFlyingLeadTckHz},
    }};
    return kinds;
}

}  // namespace

std::span<const CableKind> cableKinds() { return table(); }

const CableKind* kindOf(std::uint16_t vendor, std::uint16_t productId, std::string_view product) {
    const auto found = std::ranges::find_if(table(), [&](const CableKind& kind) {
        return kind.vendor == vendor && kind.productId == productId &&
               (kind.productString.empty() || kind.productString == product);
    });
    return found == table().end() ? nullptr : &*found;
}

CableKind customKind(std::uint16_t vendor, std::uint16_t productId, FtdiChannel channel) {
    return {.name = "MPSSE cable", .vendor = vendor, .productId = productId, .generic = true, .channel = channel,
            .defaultTckHz = kFlyingLeadTckHz};
}

mpsse::Setup setupFor(const CableKind& kind, std::optional<std::uint32_t> tckHz) {
    mpsse::Setup setup;
    setup.divisor = mpsse::divisorFor(tckHz.value_or(kind.defaultTckHz));
    setup.lowValue = kind.lowValue;
    setup.lowDirection = kind.lowDirection;
    setup.highValue = kind.highValue;
    setup.highDirection = kind.highDirection;
    return setup;
}
