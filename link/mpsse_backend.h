#pragma once
// A cable backend for MPSSE cables, laid over the backend that carries their
// raw bytes. Its sessions take the USB-Blaster byte stream the uploads speak
// and send its translation: the channel's set-up once at the open, then one
// wire write per write.

#include "cable.h"
#include "mpsse.h"

#include <memory>

std::shared_ptr<CableBackend> makeMpsseBackend(std::shared_ptr<CableBackend> wire, mpsse::Setup setup);
