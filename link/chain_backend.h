#pragma once
// A cable backend that reads the JTAG chain at every open and then streams
// past the other devices: its sessions take the USB-Blaster byte stream the
// uploads speak, written for one FPGA alone on the chain, and send it so
// that the target receives exactly those bits while every other device sits
// in BYPASS.
//
// Instruction scans get ones for the devices on either side of the target.
// A data scan with b BYPASS registers between TDI and the target loses its
// first b bits (the registers' captured zeros stand in for them) and gains b
// ones at its end. When those first bits are not all zero the scan cannot
// arrive intact: nothing of it is sent, this and every later write come back
// short, and writeFailureDetail() says why.
//
// A scan is taken as one piece from Capture to Exit1; the uploads never
// pause one. Read requests pass through only where the stream passes as it
// is (the bypass costs nothing there).

#include "cable.h"
#include "chain_option.h"
#include "chain_scan.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ChainBackend final : public CableBackend {
public:
    // `option` empty: single or auto as `defaultMode` says once the inner
    // open has found out which cable it is.
    ChainBackend(std::shared_ptr<CableBackend> inner, std::optional<ChainOption> option,
                 std::function<ChainOption::Mode()> defaultMode);

    std::unique_ptr<CableSession> open(std::string_view description, std::string& failureDetail) override;

    // The chain read by the last open that read one, as far as it got.
    std::optional<ChainLayout> lastLayout() const;

private:
    std::shared_ptr<CableBackend> m_inner;
    std::optional<ChainOption> m_option;
    std::function<ChainOption::Mode()> m_defaultMode;
    mutable std::mutex m_mutex;
    std::optional<ChainLayout> m_lastLayout;
};

// The session over an open inner session, streaming by `plan`.
std::unique_ptr<CableSession> makeChainSession(std::unique_ptr<CableSession> inner, const BypassPlan& plan);
