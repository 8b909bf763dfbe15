#pragma once
// Which USB-Blaster to open when several are plugged in: the text after
// "usb:" in a --cable option, and the exact --cable value that picks a given
// cable.
//
//   usb                       the first cable whose product string is "USB-Blaster"
//   usb:serial=SERIAL         the one with that serial string (the rest of the
//                             text, commas included)
//   usb:bus=B,address=A       the one at that bus number and device address,
//                             as lsusb prints them; the address changes when
//                             the cable is plugged in again

#include "usb_cable.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct UsbCablePick {
    std::optional<std::string> serial;
    std::optional<int> bus;      // with address
    std::optional<int> address;  // with bus

    bool any() const { return serial || bus; }
    bool matches(const UsbCableInfo& cable) const;
    // "serial \"X\"" or "bus B address A"; empty for no pick.
    std::string describe() const;
};

// Parses the text after "usb:". Null with `error` set when it is malformed.
std::optional<UsbCablePick> parseUsbCablePick(std::string_view text, std::string& error);

// The --cable value that picks `cable` among `all`: by serial when it is
// unique there and plain enough to type, by bus and address otherwise.
std::string usbCableValue(const UsbCableInfo& cable, const std::vector<UsbCableInfo>& all);
