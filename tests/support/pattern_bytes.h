#pragma once
// Bytes that differ from their neighbours and from a plain counter, so that a
// shifted or repeated block shows.

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> patternBytes(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// A file the SPC reader takes: the signature and its two 0x1A bytes over
// pattern bytes, 66,048 bytes long like an SPC file with its extra RAM.
inline std::vector<std::uint8_t> spcFileBytes(std::uint32_t seed) {
    std::vector<std::uint8_t> file = patternBytes(66048, seed);
    constexpr char kSignature[] = "SNES-SPC700 Sound File Data v0.30";
    for (std::size_t i = 0; i + 1 < sizeof kSignature; ++i) file[i] = static_cast<std::uint8_t>(kSignature[i]);
    file[0x21] = 0x1A;
    file[0x22] = 0x1A;
    return file;
}
