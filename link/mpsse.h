#pragma once
// The vocabulary of FTDI's Multi-Protocol Synchronous Serial Engine (FT232H,
// FT2232H), as JTAG uses it: the opcodes, the JTAG pins on the low byte, and
// the set-up that puts a channel into a known state. From FTDI's AN_108
// ("Command Processor for MPSSE and MCU Host Bus Emulation Modes") and
// AN_135 ("FTDI MPSSE Basics").
//
// Data goes out LSB first on the falling edge of TCK, so the TAP samples a
// settled TDI and TMS on the rising one.

#include <cstdint>
#include <vector>

namespace mpsse {

// Clocking, write only (bit 0: out on the falling edge, bit 1: bits, not
// bytes, bit 3: LSB first, bit 6: to TMS).
inline constexpr std::uint8_t kBytesOut = 0x19;  // length n-1 (16 bits, LSB first), then n bytes to TDI
inline constexpr std::uint8_t kBitsOut = 0x1B;   // length n-1 (1 to 8 bits), then one byte to TDI
inline constexpr std::uint8_t kTmsOut = 0x4B;    // length n-1, then one byte: bits 0..n-1 to TMS, bit 7 held on TDI
// The same with TDO read back (+ve in); each answers what it clocked in.
inline constexpr std::uint8_t kBytesOutIn = 0x39;
inline constexpr std::uint8_t kBitsOutIn = 0x3B;
inline constexpr std::uint8_t kTmsOutIn = 0x6B;

inline constexpr std::uint8_t kSetLowByte = 0x80;   // value, direction (1 = output) of ADBUS0..7
inline constexpr std::uint8_t kReadLowByte = 0x81;  // answers one byte: the levels of ADBUS0..7
inline constexpr std::uint8_t kSetHighByte = 0x82;  // value, direction of ACBUS0..7
inline constexpr std::uint8_t kLoopbackOff = 0x85;
inline constexpr std::uint8_t kSetDivisor = 0x86;   // divisor, 16 bits LSB first
inline constexpr std::uint8_t kSendImmediate = 0x87;  // flush: send the answers so far at once
inline constexpr std::uint8_t kDivideBy5Off = 0x8A;  // 60 MHz master clock
inline constexpr std::uint8_t kThreePhaseOff = 0x8D;
inline constexpr std::uint8_t kAdaptiveOff = 0x97;

// "Some FT2232 parts mishandle 7 TMS bits in one command": never send more.
inline constexpr int kMaxTmsBits = 6;
inline constexpr std::size_t kMaxBytesPerCommand = 65536;

// The JTAG pins on ADBUS.
inline constexpr std::uint8_t kPinTck = 0x01;
inline constexpr std::uint8_t kPinTdi = 0x02;
inline constexpr std::uint8_t kPinTdo = 0x04;
inline constexpr std::uint8_t kPinTms = 0x08;

inline constexpr std::uint32_t kMasterClockHz = 60'000'000;  // with divide-by-5 off
inline constexpr std::uint32_t kMaxTckHz = kMasterClockHz / 2;

// TCK = 60 MHz / (2 * (1 + divisor)).
constexpr std::uint32_t tckHz(std::uint16_t divisor) { return kMasterClockHz / (2 * (1 + std::uint32_t{divisor})); }

// The smallest divisor whose TCK does not exceed `wantedHz` (at least 458 Hz).
constexpr std::uint16_t divisorFor(std::uint32_t wantedHz) {
    if (wantedHz >= kMaxTckHz) return 0;
    const std::uint32_t half = kMasterClockHz / 2;
    std::uint32_t divisor = (half + wantedHz - 1) / (wantedHz == 0 ? 1 : wantedHz) - 1;
    return divisor > 0xFFFF ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(divisor);
}

// How a cable's channel is set up before the first clock: TCK, TDI, TMS out,
// TDO in, plus whatever enable pins the cable's board needs driven.
struct Setup {
    std::uint16_t divisor = 0;
    std::uint8_t lowValue = kPinTms;  // TMS high, TCK low: the TAP's idle levels
    std::uint8_t lowDirection = kPinTck | kPinTdi | kPinTms;
    std::uint8_t highValue = 0;
    std::uint8_t highDirection = 0;
};

// The set-up commands, in the order they are sent.
inline std::vector<std::uint8_t> setupBytes(const Setup& setup) {
    return {kDivideBy5Off, kAdaptiveOff, kThreePhaseOff, kLoopbackOff,
            kSetDivisor, static_cast<std::uint8_t>(setup.divisor & 0xFF), static_cast<std::uint8_t>(setup.divisor >> 8),
            kSetLowByte, setup.lowValue, setup.lowDirection,
            kSetHighByte, setup.highValue, setup.highDirection};
}

}  // namespace mpsse
