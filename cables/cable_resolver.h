#pragma once
// The backend of the choices that need the bus to say which cable is meant
// (auto, ftdi…): each open finds the cables, picks one as the listing does,
// and opens it through its own transport: the classic USB-Blaster as it is,
// an MPSSE cable under the translator. A capture sits on the wire, below the
// translator, so it holds the bytes really sent.

#include "cable.h"
#include "cable_request.h"

#include <atomic>
#include <memory>
#include <mutex>

// Passes opens on to a backend set later (the wire of the cable found).
class ForwardingBackend final : public CableBackend {
public:
    void setTarget(std::shared_ptr<CableBackend> target);
    std::unique_ptr<CableSession> open(std::string_view description, std::string& failureDetail) override;

private:
    std::mutex m_mutex;
    std::shared_ptr<CableBackend> m_target;
};

class ResolvingBackend final : public CableBackend {
public:
    // `wire` is `forward` itself, or a capture wrapped around it.
    ResolvingBackend(CableRequest request, std::shared_ptr<ForwardingBackend> forward,
                     std::shared_ptr<CableBackend> wire);
    std::unique_ptr<CableSession> open(std::string_view description, std::string& failureDetail) override;
    // Whether the last open that found a cable took one that reads the chain
    // before sending by default: every kind but the classic USB-Blaster.
    bool lastOpenReadsChain() const { return m_lastReadsChain.load(); }

private:
    const CableRequest m_request;
    std::atomic<bool> m_lastReadsChain{false};
    std::shared_ptr<ForwardingBackend> m_forward;
    std::shared_ptr<CableBackend> m_wire;
    std::mutex m_openMutex;  // one resolve-and-open at a time: the target is shared
};
