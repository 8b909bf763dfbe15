// travik-cli probe: says whether the cable is there, as the window's start-up
// probe does, and for the real cable also which USB-Blasters are plugged in.

#include "commands.h"

#include "cable_args.h"
#include "cable_choice.h"
#include "ft.h"
#include "terminal_text.h"
#include "usb_cable.h"
#include "usb_pick.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kProbeUsage[] =
    "Usage: travik-cli probe [--cable CABLE]\n"
    "\n"
    "Lists the USB-Blaster cables plugged in, each with the --cable value that\n"
    "picks it, then opens and closes the one an upload would take.\n"
    "\n"
    "  --cable usb                  the first USB-Blaster (default)\n"
    "  --cable usb:serial=SERIAL    the one with that serial string\n"
    "  --cable usb:bus=B,address=A  the one at that bus and device address\n"
    "  --cable sim[:OPTS]           the simulated board\n";

int usageError(const std::string& message) {
    std::fprintf(stderr, "travik-cli: probe: %s\n%s", escapeControls(message).c_str(), kProbeUsage);
    return 2;
}

int notConnected(const std::string& reason) {
    std::fprintf(stderr, "%s\n", kNotConnectedText);
    if (!reason.empty()) std::fprintf(stderr, "reason: %s\n", escapeControls(reason).c_str());
    return 1;
}

void printCables(const std::vector<UsbCableInfo>& cables) {
    for (const UsbCableInfo& cable : cables) {
        // The strings come from the device: a rogue one must not drive the terminal.
        std::printf("Bus %03d Device %03d: product \"%s\", serial \"%s\"%s\n", cable.bus, cable.address,
                    escapeControls(cable.product).c_str(), escapeControls(cable.serial).c_str(),
                    cable.chosen ? "  <- an upload opens this one" : "");
        std::printf("    --cable %s\n", escapeControls(usbCableValue(cable, cables)).c_str());
    }
}

// Opens and closes the cable through the FT layer, as the window's probe does.
int openAndClose(const std::string& what) {
    FT_HANDLE raw = nullptr;
    if (FT_OpenEx(kCableDescription, FT_OPEN_BY_DESCRIPTION, &raw) != FT_OK) {
        return notConnected(lastOpenFailureDetail());
    }
    const CableHandle handle(raw);
    if (!lastOpenNotice().empty()) std::printf("%s\n", escapeControls(lastOpenNotice()).c_str());
    std::printf("%s opened and closed: the cable is ready.\n", what.c_str());
    return 0;
}

int probeUsb(const UsbCablePick& pick) {
    std::string detail;
    const std::vector<UsbCableInfo> cables = listUsbCables(detail, pick);
    if (cables.empty()) return notConnected(detail.empty() ? "no USB-Blaster cable found" : detail);
    printCables(cables);
    bool anyChosen = false;
    for (const UsbCableInfo& cable : cables) anyChosen = anyChosen || cable.chosen;
    if (!anyChosen && pick.any()) {
        std::printf("None of them is a \"%s\" with %s.\n", kCableDescription, escapeControls(pick.describe()).c_str());
    } else if (!anyChosen) {
        std::printf("None of them has the product string \"%s\".\n", kCableDescription);
    }
    return openAndClose("USB-Blaster");
}

}  // namespace

int runProbe(std::span<const std::string_view> args) {
    std::string error;
    const std::optional<CableArgs> parsed = parseCableArgs(args, false, error);
    if (!parsed) return usageError(error);
    if (parsed->help) {
        std::fputs(kProbeUsage, stdout);
        return 0;
    }
    if (!parsed->operands.empty()) {
        return usageError("unexpected argument '" + parsed->operands.front() + "'");
    }
    if (parsed->fast) return usageError("--fast is an upload option; a probe sends nothing");
    const std::optional<CableChoice> choice = chooseCable(parsed->cable, "", error);
    if (!choice) return usageError(error);
    selectCableBackend(choice->backend);
    const int result = choice->sim ? openAndClose("Simulated USB-Blaster") : probeUsb(choice->usbPick);
    selectCableBackend(nullptr);
    return result;
}
