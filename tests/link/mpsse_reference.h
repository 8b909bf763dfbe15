#pragma once
// What a TAP behind an MPSSE cable sees, worked out clock by clock from the
// command descriptions (write-only clocking, LSB first, data out on the
// falling edge, so each rising edge samples the levels set just before it).
// Kept deliberately naive: it is the reference the encoder is checked
// against, not a second encoder.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct RefClock {
    bool tms;
    bool tdi;
    bool operator==(const RefClock&) const = default;
};

struct RefResult {
    std::vector<RefClock> clocks;
    std::string error;  // the first thing the reference would not take
    int longestTmsRun = 0;
};

// `pinTms`: the TMS pin level before the first byte.
inline RefResult interpretMpsse(std::span<const std::uint8_t> bytes, bool pinTms) {
    RefResult r;
    std::size_t i = 0;
    auto need = [&](std::size_t n) {
        if (i + n <= bytes.size()) return true;
        r.error = "command cut short at " + std::to_string(i);
        return false;
    };
    while (i < bytes.size() && r.error.empty()) {
        const std::uint8_t op = bytes[i++];
        switch (op) {
        case 0x8A: case 0x97: case 0x8D: case 0x85: case 0x87:
            break;
        case 0x86: case 0x82:
            if (need(2)) i += 2;
            break;
        case 0x80:  // low byte: value, direction; TMS is ADBUS3
            if (need(2)) {
                pinTms = (bytes[i] & 0x08) != 0;
                i += 2;
            }
            break;
        case 0x19: {
            if (!need(2)) break;
            const std::size_t n = std::size_t{bytes[i]} + 256u * bytes[i + 1] + 1;
            i += 2;
            if (!need(n)) break;
            for (std::size_t k = 0; k < n; ++k, ++i)
                for (int bit = 0; bit < 8; ++bit) r.clocks.push_back({pinTms, ((bytes[i] >> bit) & 1) != 0});
            break;
        }
        case 0x1B: {
            if (!need(2)) break;
            const int n = bytes[i] + 1;
            if (n > 8) r.error = "bit command longer than 8 bits";
            for (int bit = 0; bit < n && bit < 8; ++bit) r.clocks.push_back({pinTms, ((bytes[i + 1] >> bit) & 1) != 0});
            i += 2;
            break;
        }
        case 0x4B: {
            if (!need(2)) break;
            const int n = bytes[i] + 1;
            if (n > 7) r.error = "TMS command longer than 7 bits";
            r.longestTmsRun = std::max(r.longestTmsRun, n);
            const bool tdi = (bytes[i + 1] & 0x80) != 0;
            for (int bit = 0; bit < n && bit < 7; ++bit) {
                pinTms = ((bytes[i + 1] >> bit) & 1) != 0;
                r.clocks.push_back({pinTms, tdi});
            }
            i += 2;
            break;
        }
        default:
            r.error = "unexpected byte " + std::to_string(op) + " at " + std::to_string(i - 1);
        }
    }
    return r;
}
