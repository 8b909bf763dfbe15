#pragma once
// The decorator that turns the USB-Blaster byte stream into MPSSE commands
// on the sessions of `wire`, after the set-up bytes of `setup`.

#include "cable.h"
#include "mpsse.h"

#include <memory>

std::shared_ptr<CableBackend> makeMpsseBackend(std::shared_ptr<CableBackend> wire, mpsse::Setup setup);
