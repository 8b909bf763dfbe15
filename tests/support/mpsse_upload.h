#pragma once
// An upload's walk through the TAP written by hand as MPSSE commands, for
// feeding a board that speaks MPSSE: the same TCK, TMS and TDI sequence as
// the USB-Blaster upload (reset, the USER1 scan of 0x100, USER0 selected,
// header and payload in Shift-DR, the closing byte and final 1 bit, back to
// Run-Test/Idle), then the JTAG pins released.

#include "mpsse.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace mpsse_upload {

using Bytes = std::vector<std::uint8_t>;

inline void append(Bytes& wire, std::initializer_list<std::uint8_t> bytes) { wire.insert(wire.end(), bytes); }

// Whole bytes to TDI in commands of up to 65,536 bytes, TMS held low.
inline void appendBytes(Bytes& wire, std::span<const std::uint8_t> bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += mpsse::kMaxBytesPerCommand) {
        const std::size_t n = std::min(mpsse::kMaxBytesPerCommand, bytes.size() - at);
        append(wire, {mpsse::kBytesOut, static_cast<std::uint8_t>((n - 1) & 0xFF), static_cast<std::uint8_t>((n - 1) >> 8)});
        wire.insert(wire.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
}

// Eight instruction bits and a ninth 0, staying in Shift-IR.
inline void appendIrByte(Bytes& wire, std::uint8_t instruction) {
    appendBytes(wire, std::span(&instruction, 1));
    append(wire, {mpsse::kBitsOut, 0, 0});
}

// Set-up, reset to Run-Test/Idle, the USER1 scan, USER0 selected: ends in
// Shift-DR of USER0.
inline Bytes preamble() {
    Bytes wire = mpsse::setupBytes({});
    append(wire, {mpsse::kTmsOut, 5, 0x1F});  // TMS 1,1,1,1,1 then 0: Run-Test/Idle
    append(wire, {mpsse::kTmsOut, 3, 0x03});  // 1,1,0,0: Shift-IR
    appendIrByte(wire, 14);
    append(wire, {mpsse::kTmsOut, 4, 0x07});  // tenth bit 0 with 1,1,1,0,0: Shift-DR
    const std::uint8_t zero = 0;
    appendBytes(wire, std::span(&zero, 1));
    append(wire, {mpsse::kTmsOut, 5, 0x8F});  // closing 1 on TDI with 1,1,1,1,0,0: Shift-IR
    appendIrByte(wire, 12);
    append(wire, {mpsse::kTmsOut, 4, 0x07});
    return wire;
}

// The closing 0x00, the final 1 bit with 1,1,0 to Run-Test/Idle, then TCK,
// TDI and TMS made inputs again.
inline void appendClosing(Bytes& wire) {
    const std::uint8_t zero = 0;
    appendBytes(wire, std::span(&zero, 1));
    append(wire, {mpsse::kTmsOut, 2, 0x83});
    append(wire, {mpsse::kSetLowByte, mpsse::kPinTms, 0x00});
}

inline Bytes upload(std::span<const std::uint8_t> header, std::span<const std::uint8_t> payload) {
    Bytes wire = preamble();
    appendBytes(wire, header);
    appendBytes(wire, payload);
    appendClosing(wire);
    return wire;
}

}  // namespace mpsse_upload
