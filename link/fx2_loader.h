#pragma once
// Loading firmware into the USB-Blaster II's EZ-USB FX2 as the sequence of
// USB control requests that does it, independent of the USB library that
// sends them. The cable enumerates without firmware; the FX2's own USB core
// answers the firmware-load request, which writes into its RAM, and with
// CPUCS (the CPU control register) it holds the CPU in reset meanwhile and
// releases it afterwards. The started firmware leaves the bus and the cable
// comes back under its working product id.

#include "intel_hex.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::uint16_t kAlteraUsbVendorId = 0x09FB;
inline constexpr std::uint16_t kBlaster2BareProductId = 0x6810;     // no firmware yet
inline constexpr std::uint16_t kBlaster2RunningProductId = 0x6010;  // firmware running

inline constexpr std::uint8_t kVendorOutRequestType = 0x40;  // host to device, vendor, device
inline constexpr std::uint8_t kFx2FirmwareLoad = 0xA0;
inline constexpr std::uint16_t kFx2Cpucs = 0xE600;
inline constexpr std::uint8_t kCpucsHoldInReset = 0x01;
inline constexpr std::uint8_t kCpucsRun = 0x00;
// The most one firmware-load request carries: the FX2's control endpoint
// holds 64 bytes.
inline constexpr std::size_t kFx2MaxLoadChunk = 64;

struct Fx2Request {
    std::uint8_t requestType = kVendorOutRequestType;
    std::uint8_t request = kFx2FirmwareLoad;
    std::uint16_t value = 0;  // the FX2 address written
    std::uint16_t index = 0;
    std::vector<std::uint8_t> data;
    bool operator==(const Fx2Request&) const = default;
};

// CPUCS = hold in reset, every section in chunks of at most 64 bytes in
// address order, CPUCS = run.
std::vector<Fx2Request> fx2LoadSequence(const std::vector<HexSection>& sections);
