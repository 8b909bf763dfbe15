#include "cable_request.h"

#include "mpsse.h"

#include <charconv>
#include <cmath>

namespace {

constexpr std::string_view kSerialKey = "serial=";
constexpr int kMaxBus = 255;
constexpr int kMaxAddress = 127;
constexpr double kMaxTckMhz = mpsse::kMaxTckHz / 1e6;
constexpr double kMinTckMhz = (mpsse::tckHz(0xFFFF) + 1) / 1e6;  // just above the slowest the divisor reaches

template <class T>
bool setOnce(std::optional<T>& target, std::string_view key, std::optional<T> value, std::string_view text,
             const std::string& expected, std::string& error) {
    if (target) {
        error = std::string(key) + " is given twice";
        return false;
    }
    if (!value) {
        error = std::string(key) + " needs " + expected + ", not \"" + std::string(text) + "\"";
        return false;
    }
    target = value;
    return true;
}

std::optional<int> wholeNumber(std::string_view text, int highest) {
    int value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || failure != std::errc{} || end != text.data() + text.size() || value < 1 || value > highest) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint16_t> usbId(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    unsigned value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || text.size() > 4 || failure != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<FtdiChannel> channelNamed(std::string_view text) {
    if (text == "A" || text == "a") return FtdiChannel::A;
    if (text == "B" || text == "b") return FtdiChannel::B;
    return std::nullopt;
}

// Decimal MHz, digits and at most one point: no signs, exponents or names.
std::optional<std::uint32_t> tckFromMhz(std::string_view text) {
    double mhz = 0;
    const bool plain = !text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos &&
                       text.find('.') == text.rfind('.') && text != ".";
    if (!plain) return std::nullopt;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), mhz);
    if (failure != std::errc{} || end != text.data() + text.size() || !std::isfinite(mhz)) return std::nullopt;
    if (mhz < kMinTckMhz || mhz > kMaxTckMhz) return std::nullopt;
    return static_cast<std::uint32_t>(std::floor(mhz * 1e6));
}

bool takeOption(FtdiPick& pick, std::string_view key, std::string_view value, std::string& error) {
    if (key == "bus") return setOnce(pick.bus, key, wholeNumber(value, kMaxBus), value, "a whole number from 1 to 255", error);
    if (key == "address") {
        return setOnce(pick.address, key, wholeNumber(value, kMaxAddress), value, "a whole number from 1 to 127", error);
    }
    if (key == "vid") return setOnce(pick.vendor, key, usbId(value), value, "a USB id in hex (0403)", error);
    if (key == "pid") return setOnce(pick.productId, key, usbId(value), value, "a USB id in hex (6010)", error);
    if (key == "interface") return setOnce(pick.channel, key, channelNamed(value), value, "A or B", error);
    if (key == "tck") {
        return setOnce(pick.tckHz, key, tckFromMhz(value), value,
                       "a clock in MHz from " + std::to_string(kMinTckMhz) + " to 30", error);
    }
    error = "unknown ftdi cable option \"" + std::string(key) +
            "\" (known: bus=B,address=A, vid=HEX,pid=HEX, interface=A|B, tck=MHZ, serial=SERIAL last)";
    return false;
}

bool complete(const FtdiPick& pick, std::string& error) {
    if (pick.bus.has_value() != pick.address.has_value()) {
        error = "bus= and address= go together";
        return false;
    }
    if (pick.vendor.has_value() != pick.productId.has_value()) {
        error = "vid= and pid= go together";
        return false;
    }
    return true;
}

// KEY=VALUE options, comma-separated, serial= last taking the rest.
template <class Take>
bool parseOptions(std::string_view text, std::string_view family, std::optional<std::string>& serial, Take&& take,
                  std::string& error) {
    if (text.empty()) {
        error = std::string(family) + ": needs options (or use --cable " + std::string(family) + ")";
        return false;
    }
    while (!text.empty()) {
        if (text.starts_with(kSerialKey)) {
            if (text.size() == kSerialKey.size()) {
                error = "serial= needs the cable's serial string";
                return false;
            }
            serial = std::string(text.substr(kSerialKey.size()));
            break;
        }
        const std::size_t comma = text.find(',');
        const std::string_view token = text.substr(0, comma);
        const std::size_t equals = token.find('=');
        if (equals == std::string_view::npos) {
            error = std::string(family) + " cable option \"" + std::string(token) + "\" needs a value (KEY=VALUE)";
            return false;
        }
        if (!take(token.substr(0, equals), token.substr(equals + 1), error)) return false;
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
        if (text.empty()) {
            error = "a comma with nothing after it";
            return false;
        }
    }
    return true;
}

bool takeBlaster2Option(Blaster2Pick& pick, std::string_view key, std::string_view value, std::string& error) {
    if (key == "bus") return setOnce(pick.bus, key, wholeNumber(value, kMaxBus), value, "a whole number from 1 to 255", error);
    if (key == "address") {
        return setOnce(pick.address, key, wholeNumber(value, kMaxAddress), value, "a whole number from 1 to 127", error);
    }
    if (key == "firmware") {
        const std::optional<std::string> path = value.empty() ? std::nullopt : std::optional<std::string>(value);
        return setOnce(pick.firmware, key, path, value, "the path of blaster_6810.hex", error);
    }
    error = "unknown usb2 cable option \"" + std::string(key) +
            "\" (known: bus=B,address=A, firmware=PATH, serial=SERIAL last)";
    return false;
}

}  // namespace

std::optional<FtdiPick> parseFtdiPick(std::string_view text, std::string& error) {
    FtdiPick pick;
    const auto take = [&pick](std::string_view key, std::string_view value, std::string& why) {
        return takeOption(pick, key, value, why);
    };
    if (!parseOptions(text, "ftdi", pick.serial, take, error) || !complete(pick, error)) return std::nullopt;
    return pick;
}

std::optional<Blaster2Pick> parseBlaster2Pick(std::string_view text, std::string& error) {
    Blaster2Pick pick;
    const auto take = [&pick](std::string_view key, std::string_view value, std::string& why) {
        return takeBlaster2Option(pick, key, value, why);
    };
    if (!parseOptions(text, "usb2", pick.serial, take, error)) return std::nullopt;
    if (pick.bus.has_value() != pick.address.has_value()) {
        error = "bus= and address= go together";
        return std::nullopt;
    }
    return pick;
}

std::string FtdiPick::describe() const {
    std::string text;
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (vendor) {
        char ids[16];
        std::snprintf(ids, sizeof ids, "%04x:%04x", *vendor, productId.value_or(0));
        add(std::string("ids ") + ids);
    }
    if (bus) add("bus " + std::to_string(*bus) + " address " + std::to_string(address.value_or(0)));
    if (serial) add("serial \"" + *serial + "\"");
    return text;
}

std::optional<CableRequest> parseCableRequest(std::string_view value, std::string& error) {
    CableRequest request;
    const auto family = [&](std::string_view name) { return value == name || value.starts_with(std::string(name) + ":"); };
    const auto rest = [&](std::string_view name) { return value.size() > name.size() ? value.substr(name.size() + 1) : ""; };
    if (value == "auto") return request;
    if (family("usb")) {
        request.family = CableFamily::Usb;
        if (value == "usb") return request;
        const std::optional<UsbCablePick> pick = parseUsbCablePick(rest("usb"), error);
        if (!pick) return std::nullopt;
        request.usbPick = *pick;
    } else if (family("usb2")) {
        request.family = CableFamily::Usb2;
        if (value == "usb2") return request;
        const std::optional<Blaster2Pick> pick = parseBlaster2Pick(rest("usb2"), error);
        if (!pick) return std::nullopt;
        request.blaster2Pick = *pick;
    } else if (family("ftdi")) {
        request.family = CableFamily::Ftdi;
        if (value == "ftdi") return request;
        const std::optional<FtdiPick> pick = parseFtdiPick(rest("ftdi"), error);
        if (!pick) return std::nullopt;
        request.ftdiPick = *pick;
    } else if (family("sim")) {
        request.family = CableFamily::Sim;
        request.simOptions = std::string(rest("sim"));
    } else {
        error = "unknown cable (expected auto, usb[:serial=S|:bus=B,address=A], usb2[:OPTIONS], ftdi[:OPTIONS] or sim[:OPTIONS])";
        return std::nullopt;
    }
    return request;
}
