#include "cable_choice.h"

#include "cable_resolver.h"
#include "cable_kinds.h"
#include "capture_cable.h"
#include "chain_backend.h"
#include "mpsse_backend.h"
#include "sim_cable.h"
#include "usb_cable.h"

#include <functional>

namespace {

// The capture wraps what carries the bytes to the cable.
std::shared_ptr<CableBackend> captured(CableChoice& choice, std::shared_ptr<CableBackend> wire,
                                       const std::string& captureFile) {
    if (captureFile.empty()) return wire;
    choice.capture = std::make_shared<CaptureCableBackend>(std::move(wire), captureFile);
    return choice.capture;
}

ChainOption::Mode modeFor(bool readsChain) { return readsChain ? ChainOption::Mode::Auto : ChainOption::Mode::Single; }

// The chain backend goes on top, over the translator: it speaks the
// USB-Blaster stream the uploads write. Where the default is single and no
// --chain was given, there is none: the backend is the cable's own.
void withChain(CableChoice& choice, std::optional<ChainOption> chain, std::function<ChainOption::Mode()> defaultMode) {
    choice.chain = std::make_shared<ChainBackend>(choice.backend, std::move(chain), std::move(defaultMode));
    choice.backend = choice.chain;
}

}  // namespace

std::optional<CableChoice> chooseCable(const std::string& option, const std::string& captureFile,
                                       std::string& error, std::optional<ChainOption> chain) {
    std::string reason;
    const std::optional<CableRequest> request = parseCableRequest(option, reason);
    if (!request) {
        error = "bad --cable option '" + option + "': " + reason;
        return std::nullopt;
    }
    CableChoice choice;
    choice.request = *request;
    switch (request->family) {
    case CableFamily::Usb:
        choice.backend = captured(choice, makeUsbCableBackend(request->usbPick), captureFile);
        if (chain) withChain(choice, chain, {});
        break;
    case CableFamily::Sim:
        choice.sim = SimCableBackend::create(request->simOptions, reason);
        if (!choice.sim) {
            error = "bad --cable option '" + option + "': " + reason;
            return std::nullopt;
        }
        choice.backend = captured(choice, choice.sim, captureFile);
        if (choice.sim->options().wire == SimWire::Mpsse) {
            // The simulated board behind an FT2232H: what the wire carries is
            // MPSSE. No leads to worry about, so it runs at the chip's top clock.
            const CableKind* module = kindOf(0x0403, 0x6010, "");
            choice.backend = makeMpsseBackend(choice.backend, setupFor(*module, kOnBoardTckHz));
        }
        // Only the classic cable keeps the original stream by default.
        if (chain || choice.sim->options().wire == SimWire::Mpsse || choice.sim->options().blaster2) {
            withChain(choice, chain, [] { return modeFor(true); });
        }
        break;
    case CableFamily::Auto:
    case CableFamily::Usb2:
    case CableFamily::Ftdi: {
        auto forward = std::make_shared<ForwardingBackend>();
        std::shared_ptr<CableBackend> wire = captured(choice, forward, captureFile);
        auto resolving = std::make_shared<ResolvingBackend>(*request, forward, wire);
        choice.backend = resolving;
        withChain(choice, chain, [resolving = resolving.get()] { return modeFor(resolving->lastOpenReadsChain()); });
        break;
    }
    }
    return choice;
}
