#pragma once
// Turns a --cable value (auto, usb…, ftdi…, sim…; see cable_request.h) into
// a backend, optionally with every byte sent to the cable captured to a file.

#include "cable.h"
#include "cable_request.h"
#include "chain_option.h"

#include <memory>
#include <optional>
#include <string>

class CaptureCableBackend;
class ChainBackend;
class SimCableBackend;

inline constexpr char kDefaultCable[] = "auto";

struct CableChoice {
    std::shared_ptr<CableBackend> backend;   // what FT_OpenEx should use
    std::shared_ptr<SimCableBackend> sim;    // set when the choice is the simulated board
    std::shared_ptr<CaptureCableBackend> capture;  // set when writes are captured to a file
    std::shared_ptr<ChainBackend> chain;     // set where the chain may be read: --chain given, or an MPSSE cable
    CableRequest request;                    // what the value asked for
};

// Null result with `error` set when the option is malformed. `chain` none:
// single on the classic USB-Blaster (its stream stays byte for byte what the
// uploads write), auto on every MPSSE cable; for auto and ftdi… values the
// kind, and so the default, is known only at each open.
std::optional<CableChoice> chooseCable(const std::string& option, const std::string& captureFile,
                                       std::string& error, std::optional<ChainOption> chain = std::nullopt);
