#pragma once
// A --cable value taken apart: which family of cables, and which one of it.
//
//   auto                          the first USB-Blaster, else the first cable
//                                 that says it is a JTAG cable
//   usb[:PICK]                    the classic USB-Blaster (see usb_pick.h)
//   ftdi[:OPTS]                   the first MPSSE cable, generic modules too;
//                                 OPTS, comma-separated, any order:
//                                   bus=B,address=A    where it is plugged in
//                                   vid=HEX,pid=HEX    a board with its own ids
//                                   interface=A|B      the FTDI channel to use
//                                   tck=MHZ            TCK in MHz, > 0 and <= 30
//                                   serial=SERIAL      last: takes the rest,
//                                                      commas included
//   usb2[:OPTS]                   the USB-Blaster II; OPTS, comma-separated:
//                                   bus=B,address=A    where it is plugged in
//                                   firmware=PATH      the blaster_6810.hex to
//                                                      load (up to the next comma)
//                                   serial=SERIAL      last: takes the rest; picks
//                                                      among cables already running
//                                                      their firmware
//   sim[:OPTS]                    the simulated board (see sim_cable.h)

#include "blaster2_cable.h"
#include "ftdi_cable.h"
#include "usb_pick.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct FtdiPick {
    std::optional<std::string> serial;
    std::optional<int> bus;  // with address
    std::optional<int> address;
    std::optional<std::uint16_t> vendor;  // with productId
    std::optional<std::uint16_t> productId;
    std::optional<FtdiChannel> channel;
    std::optional<std::uint32_t> tckHz;

    // "serial \"X\"", "bus B address A", "ids 0403:6010", joined; empty for none.
    std::string describe() const;
};

enum class CableFamily { Auto, Usb, Usb2, Ftdi, Sim };

struct CableRequest {
    CableFamily family = CableFamily::Auto;
    UsbCablePick usbPick;
    FtdiPick ftdiPick;
    std::string simOptions;
    Blaster2Pick blaster2Pick;
};

// Null with `error` set when the value is malformed.
std::optional<CableRequest> parseCableRequest(std::string_view value, std::string& error);

// The text after "usb2:". Null with `error` set when it is malformed.
std::optional<Blaster2Pick> parseBlaster2Pick(std::string_view text, std::string& error);

// The text after "ftdi:". Null with `error` set when it is malformed.
std::optional<FtdiPick> parseFtdiPick(std::string_view text, std::string& error);
