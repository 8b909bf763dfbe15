#include "cable_finder.h"

#include "ft.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

const CableWords& wordsFor(const CableKind& kind) {
    static const CableWords blaster{"no USB-Blaster cable found", "the USB-Blaster", "60-travik-usb-blaster.rules"};
    static const CableWords blaster2{"no USB-Blaster II found", "the USB-Blaster II", "60-travik-usb-blaster2.rules"};
    if (kind.blaster2) return blaster2;
    return kind.mpsse ? mpsseCableWords() : blaster;
}

bool byIds(const FtdiPick& pick, std::uint16_t vendor, std::uint16_t productId) {
    return pick.vendor && *pick.vendor == vendor && *pick.productId == productId;
}

// The kind a device is taken as: the table's, unless the user named its ids.
std::optional<CableKind> kindFor(const SeenDevice& device, const CableRequest& request) {
    const FtdiPick& pick = request.ftdiPick;
    if (request.family == CableFamily::Ftdi && byIds(pick, device.vendor, device.productId)) {
        const CableKind* known = kindOf(device.vendor, device.productId, device.product);
        if (known && known->mpsse) return *known;
        return customKind(device.vendor, device.productId, FtdiChannel::A);
    }
    const CableKind* known = kindOf(device.vendor, device.productId, device.product);
    if (!known) return std::nullopt;
    return *known;
}

bool fitsPick(const FoundCable& cable, const FtdiPick& pick) {
    if (pick.vendor && !byIds(pick, cable.kind.vendor, cable.kind.productId)) return false;
    if (pick.serial && (!cable.openErrorText.empty() || cable.serial != *pick.serial)) return false;
    if (pick.bus && (cable.bus != *pick.bus || cable.address != *pick.address)) return false;
    return true;
}

bool isClassicDefault(const FoundCable& cable) {
    return !cable.kind.mpsse && !cable.kind.blaster2 && cable.openErrorText.empty() &&
           cable.product == kCableDescription;
}

// A bare cable has no serial of its own: a serial picks only running ones.
bool fitsBlaster2(const FoundCable& cable, const Blaster2Pick& pick) {
    if (!cable.kind.blaster2 || !cable.openErrorText.empty()) return false;
    if (pick.bus && (cable.bus != *pick.bus || cable.address != *pick.address)) return false;
    return !pick.serial || (!cable.kind.needsFirmware && cable.serial == *pick.serial);
}

// Serial strings made only of these need no quoting in a shell.
bool plainToType(const std::string& text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_' ||
               c == '.';
    });
}

}  // namespace

std::vector<FoundCable> findCables(const CableRequest& request, std::string& failureDetail) {
    const auto wanted = [&request](std::uint16_t vendor, std::uint16_t productId) {
        return byIds(request.ftdiPick, vendor, productId) ||
               std::ranges::any_of(cableKinds(), [&](const CableKind& kind) {
                   return kind.vendor == vendor && kind.productId == productId;
               });
    };
    std::vector<FoundCable> cables;
    for (const SeenDevice& device : listDevices(wanted, mpsseCableWords(), failureDetail)) {
        const std::optional<CableKind> kind = kindFor(device, request);
        if (!kind) continue;
        FoundCable cable{*kind, device.bus, device.address, device.product, device.serial, {}};
        if (device.openError != 0) cable.openErrorText = libusbText(device.openError, wordsFor(*kind));
        cables.push_back(std::move(cable));
    }
    // "The first" means the same on every run: in bus and address order.
    std::ranges::sort(cables, {}, [](const FoundCable& cable) { return std::pair(cable.bus, cable.address); });
    return cables;
}

std::optional<std::size_t> pickCable(const std::vector<FoundCable>& cables, const CableRequest& request) {
    const auto first = [&cables](auto&& fits) -> std::optional<std::size_t> {
        const auto found = std::ranges::find_if(cables, fits);
        if (found == cables.end()) return std::nullopt;
        return static_cast<std::size_t>(found - cables.begin());
    };
    switch (request.family) {
    case CableFamily::Auto:
        // The classic cable first, as it always was; then a cable that says
        // it is a JTAG cable. A plain FTDI chip may be a serial adapter.
        if (auto classic = first(isClassicDefault)) return classic;
        if (auto second = first([](const FoundCable& cable) { return fitsBlaster2(cable, {}); })) return second;
        return first([](const FoundCable& cable) { return cable.kind.mpsse && !cable.kind.generic; });
    case CableFamily::Usb:
        return first([&](const FoundCable& cable) {
            return isClassicDefault(cable) &&
                   request.usbPick.matches(UsbCableInfo{cable.bus, cable.address, cable.product, cable.serial, false});
        });
    case CableFamily::Usb2:
        return first([&](const FoundCable& cable) { return fitsBlaster2(cable, request.blaster2Pick); });
    case CableFamily::Ftdi:
        return first([&](const FoundCable& cable) { return cable.kind.mpsse && fitsPick(cable, request.ftdiPick); });
    case CableFamily::Sim: break;
    }
    return std::nullopt;
}

std::string explainNoPick(const std::vector<FoundCable>& cables, const CableRequest& request) {
    const bool mpsse = request.family == CableFamily::Ftdi;
    if (request.family == CableFamily::Usb2) {
        const std::string wanted = request.blaster2Pick.describe();
        const std::string none = wanted.empty() ? "no USB-Blaster II found" : "no USB-Blaster II with " + wanted;
        for (const FoundCable& cable : cables) {
            if (cable.kind.blaster2 && !cable.openErrorText.empty()) {
                return wanted.empty() ? cable.openErrorText : none + " (" + cable.openErrorText + ")";
            }
        }
        return none;
    }
    std::string none = request.family == CableFamily::Auto ? "no USB-Blaster or JTAG cable found"
                       : mpsse                             ? "no MPSSE cable found"
                                                           : "no USB-Blaster cable found";
    const std::string wanted = mpsse ? request.ftdiPick.describe() : request.usbPick.describe();
    if (!wanted.empty()) none = (mpsse ? "no MPSSE cable with " : "no USB-Blaster cable with ") + wanted;
    for (const FoundCable& cable : cables) {
        if (!cable.openErrorText.empty()) return wanted.empty() ? cable.openErrorText : none + " (" + cable.openErrorText + ")";
    }
    if (request.family == CableFamily::Auto && std::ranges::any_of(cables, [](const FoundCable& c) { return c.kind.generic; })) {
        none += "; plain FTDI modules are used only when chosen (travik-cli probe lists their --cable values)";
    }
    return none;
}

std::string cableValueOf(const FoundCable& cable, const std::vector<FoundCable>& cables) {
    if (cable.kind.blaster2) {
        const auto sameSerial = std::ranges::count_if(cables, [&](const FoundCable& other) {
            return other.kind.blaster2 && other.serial == cable.serial;
        });
        if (!cable.kind.needsFirmware && plainToType(cable.serial) && sameSerial == 1) return "usb2:serial=" + cable.serial;
        return "usb2:bus=" + std::to_string(cable.bus) + ",address=" + std::to_string(cable.address);
    }
    if (!cable.kind.mpsse) {
        std::vector<UsbCableInfo> classic;
        for (const FoundCable& other : cables) {
            if (!other.kind.mpsse && !other.kind.blaster2) classic.push_back({other.bus, other.address, other.product, other.serial, false});
        }
        return usbCableValue({cable.bus, cable.address, cable.product, cable.serial, false}, classic);
    }
    const auto sameSerial = std::ranges::count_if(cables, [&](const FoundCable& other) {
        return other.kind.mpsse && other.serial == cable.serial;
    });
    std::string value = "ftdi:";
    if (!kindOf(cable.kind.vendor, cable.kind.productId, cable.product)) {
        char ids[32];  // a board with its own ids is found only when they are named
        std::snprintf(ids, sizeof ids, "vid=%04x,pid=%04x,", cable.kind.vendor, cable.kind.productId);
        value += ids;
    }
    if (plainToType(cable.serial) && sameSerial == 1) return value + "serial=" + cable.serial;
    return value + "bus=" + std::to_string(cable.bus) + ",address=" + std::to_string(cable.address);
}
