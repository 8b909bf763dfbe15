#include "cable_resolver.h"

#include "blaster2_cable.h"
#include "cable_finder.h"
#include "ftdi_cable.h"
#include "mpsse_backend.h"
#include "usb_cable.h"

void ForwardingBackend::setTarget(std::shared_ptr<CableBackend> target) {
    const std::lock_guard lock(m_mutex);
    m_target = std::move(target);
}

std::unique_ptr<CableSession> ForwardingBackend::open(std::string_view description, std::string& failureDetail) {
    std::shared_ptr<CableBackend> target;
    {
        const std::lock_guard lock(m_mutex);
        target = m_target;
    }
    if (!target) {
        failureDetail = "no cable chosen";
        return nullptr;
    }
    return target->open(description, failureDetail);
}

ResolvingBackend::ResolvingBackend(CableRequest request, std::shared_ptr<ForwardingBackend> forward,
                                   std::shared_ptr<CableBackend> wire)
    : m_request(std::move(request)), m_forward(std::move(forward)), m_wire(std::move(wire)) {}

std::unique_ptr<CableSession> ResolvingBackend::open(std::string_view description, std::string& failureDetail) {
    const std::lock_guard lock(m_openMutex);
    std::string listDetail;
    const std::vector<FoundCable> cables = findCables(m_request, listDetail);
    if (!listDetail.empty() && cables.empty()) {
        failureDetail = listDetail;
        return nullptr;
    }
    const std::optional<std::size_t> picked = pickCable(cables, m_request);
    if (!picked) {
        failureDetail = explainNoPick(cables, m_request);
        return nullptr;
    }
    const FoundCable& cable = cables[*picked];
    m_lastReadsChain.store(cable.kind.mpsse || cable.kind.blaster2);
    if (cable.kind.blaster2) {
        // Exactly that cable; a firmware path given with usb2: still applies.
        Blaster2Pick pick;
        pick.bus = cable.bus;
        pick.address = cable.address;
        pick.firmware = m_request.blaster2Pick.firmware;
        m_forward->setTarget(makeBlaster2CableBackend(pick));
        return m_wire->open(description, failureDetail);
    }
    if (!cable.kind.mpsse) {
        // The classic cable exactly as --cable usb opens it.
        m_forward->setTarget(makeUsbCableBackend());
        return m_wire->open(description, failureDetail);
    }
    const FtdiPick& pick = m_request.ftdiPick;
    const FtdiDevice device{cable.kind.vendor, cable.kind.productId, cable.bus, cable.address,
                            pick.channel.value_or(cable.kind.channel)};
    m_forward->setTarget(makeFtdiCableBackend(device));
    return makeMpsseBackend(m_wire, setupFor(cable.kind, pick.tckHz))->open(description, failureDetail);
}
