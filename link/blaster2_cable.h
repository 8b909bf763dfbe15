#pragma once
// The USB-Blaster II through plain libusb. The cable is an EZ-USB FX2 with a
// CPLD behind it; it enumerates without firmware (09fb:6810), takes the
// vendor's firmware from the host, and comes back as 09fb:6010 speaking the
// classic cable's byte protocol on bulk endpoints, in 64-byte packets (see
// blaster2_packets.h).

#include "blaster2_firmware.h"
#include "cable.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Which USB-Blaster II, and where its firmware comes from.
struct Blaster2Pick {
    std::optional<std::string> serial;    // of the running cable (its firmware reports one)
    std::optional<int> bus;               // with address: where it is plugged in now
    std::optional<int> address;
    std::optional<std::string> firmware;  // blaster_6810.hex to load, instead of searching

    // "serial \"X\"", "bus B address A", joined; empty for none.
    std::string describe() const;
};

inline constexpr std::chrono::milliseconds kBlaster2ReturnWait{5000};
inline constexpr char kBlaster2ReturnWaitVariable[] = "TRAVIK_USB2_RETURN_WAIT_MS";

// The wait for a loaded cable to come back: $TRAVIK_USB2_RETURN_WAIT_MS when
// it holds a whole number of milliseconds (1 to 600000), else
// kBlaster2ReturnWait.
std::chrono::milliseconds blaster2ReturnWait();

// Opens the first USB-Blaster II `pick` allows, loading its firmware first
// when it has none. `returnWait` bounds the wait for a loaded cable to come
// back under its working id.
std::shared_ptr<CableBackend> makeBlaster2CableBackend(const Blaster2Pick& pick,
                                                       std::chrono::milliseconds returnWait = blaster2ReturnWait());

// The firmware search as an open would run it, from this process's
// environment ($QUARTUS_ROOTDIR, $HOME) and `explicitPath`.
FirmwareSearch searchBlaster2Firmware(const std::optional<std::string>& explicitPath);
