#pragma once
// An FTDI MPSSE channel (FT232H, FT2232H and the cables built on them)
// reached through libftdi1. Its sessions carry raw bytes, MPSSE commands
// already; translating the USB-Blaster stream is the layer above.

#include "cable.h"
#include "usb_access.h"

#include <cstdint>
#include <memory>
#include <string>

enum class FtdiChannel { A, B };

// Exactly one device: the one with these ids at this bus and address.
struct FtdiDevice {
    std::uint16_t vendor = 0;
    std::uint16_t productId = 0;
    int bus = 0;
    int address = 0;
    FtdiChannel channel = FtdiChannel::A;
};

// The failure texts of MPSSE cables (the udev rule named is theirs).
const CableWords& mpsseCableWords();

// Opening puts the channel into MPSSE mode: interface chosen, device opened,
// reset, buffers purged, latency lowered, bit mode reset then MPSSE.
std::shared_ptr<CableBackend> makeFtdiCableBackend(FtdiDevice device);
