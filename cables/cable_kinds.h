#pragma once
// The cables Travik knows by their USB ids (and, where the ids are FTDI's
// own, by product string): what each is, which channel carries JTAG, its
// pins' set-up and the TCK it runs at unless told otherwise.

#include "ftdi_cable.h"
#include "mpsse.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct CableKind {
    std::string name{};
    std::uint16_t vendor = 0;
    std::uint16_t productId = 0;
    std::string productString{};  // empty: any product string
    bool mpsse = true;          // false: the classic FT245 + CPLD USB-Blaster (or a Blaster II)
    bool blaster2 = false;      // the USB-Blaster II (FX2 + CPLD), over plain libusb
    bool needsFirmware = false; // a USB-Blaster II that has not had its firmware yet
    bool generic = false;       // a plain FTDI chip: only when the user chooses it
    FtdiChannel channel = FtdiChannel::A;
    std::uint8_t lowValue = mpsse::kPinTms;
    std::uint8_t lowDirection = mpsse::kPinTck | mpsse::kPinTdi | mpsse::kPinTms;
    std::uint8_t highValue = 0;
    std::uint8_t highDirection = 0;
    std::uint32_t defaultTckHz = 0;
};

inline constexpr std::uint32_t kOnBoardTckHz = 30'000'000;
inline constexpr std::uint32_t kFlyingLeadTckHz = 15'000'000;

std::span<const CableKind> cableKinds();

// The kind of a device, the most specific entry first (the Arrow USB Blaster
// before the plain FT2232H it is built on); null for an unknown device.
const CableKind* kindOf(std::uint16_t vendor, std::uint16_t productId, std::string_view product);

// A board with its own ids: an MPSSE channel of unknown wiring, clocked as
// a generic module.
CableKind customKind(std::uint16_t vendor, std::uint16_t productId, FtdiChannel channel);

// The channel's set-up at the highest TCK not above `tckHz` (the kind's
// default when not given).
mpsse::Setup setupFor(const CableKind& kind, std::optional<std::uint32_t> tckHz);
