// travik-cli probe: says whether the cable is there, as the window's start-up
// probe does, and for real cables also which ones are plugged in.

#include "commands.h"

#include "cable_args.h"
#include "cable_choice.h"
#include "ft.h"
#include "terminal_text.h"
#include "cable_catalog.h"
#include "chain_backend.h"
#include "usb_pick.h"

#include <algorithm>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char kProbeUsage[] =
    "Usage: travik-cli probe [--cable CABLE] [--chain CHAIN]\n"
    "\n"
    "Lists the cables plugged in (USB-Blaster, USB-Blaster III, Arrow USB Blaster,\n"
    "and plain FT232H/FT2232H modules as possible MPSSE cables), each with the\n"
    "--cable value that picks it, then opens and closes the one an upload would take.\n"
    "Where the chain is read (--chain auto, the default on MPSSE cables) it lists\n"
    "the JTAG devices, nearest TDO first, and the one the streams would go to.\n"
    "\n"
    "  --cable auto                 the first USB-Blaster, else the first JTAG cable\n"
    "                               (default; never a plain FTDI module)\n"
    "  --cable usb                  the first USB-Blaster\n"
    "  --cable usb:serial=SERIAL    the one with that serial string\n"
    "  --cable usb:bus=B,address=A  the one at that bus and device address\n"
    "  --cable usb2[:OPTS]          the first USB-Blaster II; OPTS: bus=B,address=A\n"
    "                               firmware=PATH serial=SERIAL (last)\n"
    "  --cable ftdi[:OPTS]          the first MPSSE cable, plain modules included;\n"
    "                               OPTS: bus=B,address=A vid=HEX,pid=HEX\n"
    "                               interface=A|B tck=MHZ serial=SERIAL (last)\n"
    "  --cable sim[:OPTS]           the simulated board\n"
    "  --chain auto|single|target=N|irlen=IDCODE:BITS\n"
    "                               how the JTAG chain is taken, as for upload\n";

int usageError(const std::string& message) {
    std::fprintf(stderr, "travik-cli: probe: %s\n%s", escapeControls(message).c_str(), kProbeUsage);
    return 2;
}

int notConnected(const std::string& reason) {
    std::fprintf(stderr, "%s\n", kNotConnectedText);
    if (!reason.empty()) std::fprintf(stderr, "reason: %s\n", escapeControls(reason).c_str());
    return 1;
}

void printCable(const CableListing& cable) {
    // The strings come from the device: a rogue one must not drive the terminal.
    std::printf("Bus %03d Device %03d: %s, product \"%s\", serial \"%s\"%s\n", cable.bus, cable.address,
                cable.kind.c_str(), escapeControls(cable.product).c_str(), escapeControls(cable.serial).c_str(),
                cable.chosen ? "  <- an upload opens this one" : "");
    std::printf("    --cable %s\n", escapeControls(cable.cableValue).c_str());
    if (!cable.note.empty()) std::printf("    %s\n", escapeControls(cable.note).c_str());
}

void printCables(const std::vector<CableListing>& cables) {
    for (const CableListing& cable : cables) {
        if (!cable.generic) printCable(cable);
    }
    bool heading = false;
    for (const CableListing& cable : cables) {
        if (!cable.generic) continue;
        if (!heading) std::printf("Possible MPSSE cables (plain FTDI modules, used only when chosen):\n");
        heading = true;
        printCable(cable);
    }
}

// The chain the open read, when it read one (also when no target was found).
void printChain(const ChainBackend* chain) {
    const std::optional<ChainLayout> layout = chain ? chain->lastLayout() : std::nullopt;
    if (!layout || layout->devices.empty()) return;
    std::printf("JTAG chain, nearest TDO first:\n");
    for (std::size_t i = 0; i < layout->devices.size(); ++i) {
        std::printf("  %s\n", describeChainDevice(*layout, i).c_str());
    }
}

// Opens and closes the cable through the FT layer, as the window's probe does.
int openAndClose(const std::string& what, const ChainBackend* chain) {
    FT_HANDLE raw = nullptr;
    const bool opened = FT_OpenEx(kCableDescription, FT_OPEN_BY_DESCRIPTION, &raw) == FT_OK;
    printChain(chain);
    if (!opened) return notConnected(lastOpenFailureDetail());
    const CableHandle handle(raw);
    if (!lastOpenNotice().empty()) std::printf("%s\n", escapeControls(lastOpenNotice()).c_str());
    std::printf("%s opened and closed: the cable is ready.\n", what.c_str());
    return 0;
}

int probeCables(const std::string& option, const CableChoice& choice) {
    std::string detail;
    const std::vector<CableListing> cables = listCables(option, detail);
    if (cables.empty()) return openAndClose("Cable", choice.chain.get());  // says why nothing opens
    printCables(cables);
    const auto chosen = std::ranges::find_if(cables, [](const CableListing& cable) { return cable.chosen; });
    if (chosen != cables.end()) return openAndClose(chosen->kind, choice.chain.get());
    const UsbCablePick& pick = choice.request.usbPick;
    if (choice.request.family == CableFamily::Usb && pick.any()) {
        std::printf("None of them is a \"%s\" with %s.\n", kCableDescription, escapeControls(pick.describe()).c_str());
    } else if (choice.request.family == CableFamily::Usb) {
        std::printf("None of them has the product string \"%s\".\n", kCableDescription);
    } else {
        std::printf("None of them is picked by --cable %s.\n", escapeControls(option).c_str());
    }
    return openAndClose("Cable", choice.chain.get());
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
    const std::optional<CableChoice> choice = chooseCable(parsed->cable, "", error, parsed->chain);
    if (!choice) return usageError(error);
    selectCableBackend(choice->backend);
    const int result = choice->sim ? openAndClose("Simulated USB-Blaster", choice->chain.get()) : probeCables(parsed->cable, *choice);
    selectCableBackend(nullptr);
    return result;
}
