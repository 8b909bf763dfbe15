#include "cable_choice.h"

#include "cable_resolver.h"
#include "cable_kinds.h"
#include "capture_cable.h"
#include "mpsse_backend.h"
#include "sim_cable.h"
#include "usb_cable.h"

namespace {

// The capture wraps what carries the bytes to the cable.
std::shared_ptr<CableBackend> captured(CableChoice& choice, std::shared_ptr<CableBackend> wire,
                                       const std::string& captureFile) {
    if (captureFile.empty()) return wire;
    choice.capture = std::make_shared<CaptureCableBackend>(std::move(wire), captureFile);
    return choice.capture;
}

}  // namespace

std::optional<CableChoice> chooseCable(const std::string& option, const std::string& captureFile,
                                       std::string& error) {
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
        break;
    case CableFamily::Auto:
    case CableFamily::Usb2:
    case CableFamily::Ftdi: {
        auto forward = std::make_shared<ForwardingBackend>();
        std::shared_ptr<CableBackend> wire = captured(choice, forward, captureFile);
        choice.backend = std::make_shared<ResolvingBackend>(*request, forward, wire);
        break;
    }
    }
    return choice;
}
