#include "usb_pick.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr std::string_view kSerialKey = "serial=";
constexpr int kMaxBus = 255;
constexpr int kMaxAddress = 127;

std::optional<int> parseNumber(std::string_view text, int highest) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 1 || value > highest) {
        return std::nullopt;
    }
    return value;
}

bool setNumber(std::optional<int>& target, std::string_view key, std::string_view value, int highest,
               std::string& error) {
    if (target) {
        error = std::string(key) + " is given twice";
        return false;
    }
    target = parseNumber(value, highest);
    if (!target) {
        error = std::string(key) + " needs a whole number from 1 to " + std::to_string(highest) + ", not \"" +
                std::string(value) + "\"";
        return false;
    }
    return true;
}

std::optional<UsbCablePick> parseBusAddress(std::string_view text, std::string& error) {
    UsbCablePick pick;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view token = text.substr(start, comma - start);
        const std::size_t equals = token.find('=');
        const std::string_view key = token.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view{} : token.substr(equals + 1);
        if (key == "bus" && equals != std::string_view::npos) {
            if (!setNumber(pick.bus, key, value, kMaxBus, error)) return std::nullopt;
        } else if (key == "address" && equals != std::string_view::npos) {
            if (!setNumber(pick.address, key, value, kMaxAddress, error)) return std::nullopt;
        } else {
            error = "unknown usb cable option \"" + std::string(token) +
                    "\" (known: serial=SERIAL, or bus=B,address=A)";
            return std::nullopt;
        }
        start = comma + 1;
    }
    if (!pick.bus || !pick.address) {
        error = "bus= and address= go together";
        return std::nullopt;
    }
    return pick;
}

// Serial strings made only of these need no quoting in a shell.
bool plainToType(const std::string& text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_' ||
               c == '.';
    });
}

}  // namespace

bool UsbCablePick::matches(const UsbCableInfo& cable) const {
    if (serial && cable.serial != *serial) return false;
    if (bus && (cable.bus != *bus || cable.address != address.value_or(0))) return false;
    return true;
}

std::string UsbCablePick::describe() const {
    if (serial) return "serial \"" + *serial + "\"";
    if (bus) return "bus " + std::to_string(*bus) + " address " + std::to_string(address.value_or(0));
    return {};
}

std::optional<UsbCablePick> parseUsbCablePick(std::string_view text, std::string& error) {
    if (text.starts_with(kSerialKey)) {
        const std::string_view serial = text.substr(kSerialKey.size());
        if (serial.empty()) {
            error = "serial= needs the cable's serial string";
            return std::nullopt;
        }
        UsbCablePick pick;
        pick.serial = std::string(serial);
        return pick;
    }
    if (text.empty()) {
        error = "usb: needs serial=SERIAL or bus=B,address=A";
        return std::nullopt;
    }
    return parseBusAddress(text, error);
}

std::string usbCableValue(const UsbCableInfo& cable, const std::vector<UsbCableInfo>& all) {
    const auto sameSerial = std::ranges::count_if(all, [&](const UsbCableInfo& other) { return other.serial == cable.serial; });
    if (plainToType(cable.serial) && sameSerial == 1) return "usb:serial=" + cable.serial;
    return "usb:bus=" + std::to_string(cable.bus) + ",address=" + std::to_string(cable.address);
}
