#include "cable_choice.h"

#include "capture_cable.h"
#include "sim_cable.h"
#include "usb_cable.h"
#include "usb_pick.h"

#include <string_view>

namespace {

constexpr std::string_view kSimPrefix = "sim:";
constexpr std::string_view kUsbPrefix = "usb:";

}  // namespace

std::optional<CableChoice> chooseCable(const std::string& option, const std::string& captureFile,
                                       std::string& error) {
    CableChoice choice;
    const std::string_view text = option;
    if (text == "usb") {
        choice.backend = makeUsbCableBackend();
    } else if (text.starts_with(kUsbPrefix)) {
        std::string pickError;
        const std::optional<UsbCablePick> pick = parseUsbCablePick(text.substr(kUsbPrefix.size()), pickError);
        if (!pick) {
            error = "bad --cable option '" + option + "': " + pickError;
            return std::nullopt;
        }
        choice.usbPick = *pick;
        choice.backend = makeUsbCableBackend(*pick);
    } else if (text == "sim" || text.starts_with(kSimPrefix)) {
        const std::string_view simOptions = text == "sim" ? std::string_view() : text.substr(kSimPrefix.size());
        std::string simError;
        choice.sim = SimCableBackend::create(simOptions, simError);
        if (!choice.sim) {
            error = "bad --cable option '" + option + "': " + simError;
            return std::nullopt;
        }
        choice.backend = choice.sim;
    } else {
        error = "unknown cable '" + option + "' (expected usb[:serial=S|:bus=B,address=A] or sim[:options])";
        return std::nullopt;
    }
    if (!captureFile.empty()) {
        choice.capture = std::make_shared<CaptureCableBackend>(choice.backend, captureFile);
        choice.backend = choice.capture;
    }
    return choice;
}
