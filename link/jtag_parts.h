#pragma once
// Known JTAG parts: what an IDCODE read off the chain says about the device
// and how long its instruction register is, so the chain's other devices can
// be put in BYPASS around the FPGA.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class PartKind { Fpga, Cpld, DebugPort, Other };

struct PartInfo {
    std::uint32_t idcode = 0;  // the value with the bits outside mask cleared
    std::uint32_t mask = 0;    // the bits that must match; version bits are usually left out
    std::string_view name;
    unsigned irLength = 0;
    PartKind kind = PartKind::Other;
};

// JEDEC manufacturer id of Altera (now Intel's programmable solutions group).
inline constexpr std::uint16_t kAlteraManufacturer = 0x06E;

constexpr std::uint16_t manufacturerOf(std::uint32_t idcode) {
    return static_cast<std::uint16_t>((idcode >> 1) & 0x7FF);
}

// The first matching entry; specific parts come before family-wide ones.
std::optional<PartInfo> findPart(std::uint32_t idcode);

// An Altera FPGA, which carries the design's USER0/USER1 receiver.
bool isAlteraFpga(const PartInfo& part);

// "0x020F30DD": how IDCODEs are shown to users and accepted from them.
std::string hexIdcode(std::uint32_t idcode);
