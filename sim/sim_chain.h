#pragma once
// The JTAG chain on the simulated board: one or more devices sharing TCK and
// TMS (so one TAP state), each with its own instruction register, its
// instruction and the data register that instruction selects. Data flows
// TDI -> the device furthest from TDO -> ... -> the device nearest TDO -> TDO.
//
// The chain keeps every register but the target's USER0/USER1 data register,
// which is the design's receiver and lives in the board: the chain hands the
// board the bits that reach the target and shifts the target's output as 0.

#include "tap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::uint16_t kInstructionUser0 = 0x00C;
inline constexpr std::uint16_t kInstructionUser1 = 0x00E;
inline constexpr std::uint16_t kInstructionIdcode = 0x006;  // selected by Test-Logic-Reset
inline constexpr int kInstructionBits = 10;

// One device as the board is built with it.
struct SimDevice {
    std::uint32_t idcode = 0;
    unsigned irLength = 0;
    bool operator==(const SimDevice&) const = default;
};

inline constexpr std::size_t kSimMaxDevices = 32;
inline constexpr unsigned kSimMinIrLength = 2;
inline constexpr unsigned kSimMaxIrLength = 32;

// The board's chain, nearest TDO first. The default is a DE0-Nano: its
// EP4CE22 alone.
struct SimChainSetup {
    std::vector<SimDevice> devices{{0x020F30DD, kInstructionBits}};
    bool off = false;  // the cable is there, the board answers nothing
};

// Parses "IDCODE/IRLEN,..." (IDCODE in hex, 0x optional; IRLEN 2..32; at
// most 32 devices). Null with `error` set.
std::optional<std::vector<SimDevice>> parseSimDevices(std::string_view text, std::string& error);

// The index of the target: the first device with Altera's manufacturer id
// and a 10-bit IR; none when there is no such device.
std::optional<std::size_t> simTarget(const std::vector<SimDevice>& devices);

// What the report says about one device.
struct SimDeviceReport {
    SimDevice device;
    bool target = false;
    std::vector<std::string> held;  // instructions at each data scan after the first IR scan, first seen first
};

class SimChain {
public:
    explicit SimChain(const std::vector<SimDevice>& devices);

    // TAP state entries that touch the registers.
    void reset();
    void captureIr();
    void updateIr();
    void captureDr();

    // One Shift-IR clock of every instruction register.
    void shiftIr(bool tdi);
    // One Shift-DR clock of every data register; returns the bit that
    // reaches the target (meaningful when it has USER0 or USER1).
    bool shiftDr(bool tdi);
    // TDO in a shift state: the output of the device nearest TDO.
    bool tdoIr() const { return (m_devices.front().ir & 1) != 0; }
    bool tdoDr() const;

    std::uint16_t targetInstruction() const;
    bool hasTarget() const { return m_target.has_value(); }
    // No device but the target: bits reach it straight from TDI.
    bool targetAlone() const { return m_devices.size() == 1 && m_target; }

    // Whole bytes shifted into the target's USER0 with the TAP in Shift-DR:
    // the data registers between TDI and the target delay the bytes by
    // their length in bits; those nearer TDO take the target's zeros.
    // Only while upstreamBits() fits a byte-wide delay line.
    static constexpr unsigned kMaxDelayBits = 56;
    unsigned upstreamBits() const;
    // Writes to `out` (same size as `in`) what the target receives.
    void delayIntoTarget(const std::uint8_t* in, std::uint8_t* out, std::size_t count);

    std::vector<SimDeviceReport> describe() const;

private:
    struct Device {
        SimDevice part;
        std::uint64_t instruction = 0;
        std::uint32_t ir = 0;
        std::uint32_t dr = 0;
        unsigned drLength = 1;
        bool irScanned = false;
        std::vector<std::uint64_t> held;
    };

    bool targetUser() const;
    void selectDr(Device& device);
    void hold(Device& device);
    std::string instructionName(std::size_t index, std::uint64_t instruction) const;
    static std::uint64_t resetInstruction(const SimDevice& device);
    void shiftDownstreamZeros(std::uint64_t clocks);

    std::vector<Device> m_devices;
    std::optional<std::size_t> m_target;
};
