#pragma once
// Test helpers: USB-Blaster streams built clock by clock, so a test can walk
// the TAP, read TDO bit by bit and write scans through a chain of devices by
// hand, and the TDO bits expected written out as text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class BitWire {
public:
    // One TCK period: the byte with TCK low (asking for TDO when `read`),
    // then the same levels with TCK high.
    void clock(bool tms, bool tdi, bool read = false) {
        const auto levels = static_cast<std::uint8_t>(kIdle | (tms ? 0x02 : 0) | (tdi ? 0x10 : 0));
        bytes.push_back(static_cast<std::uint8_t>(levels | (read ? 0x40 : 0)));
        bytes.push_back(static_cast<std::uint8_t>(levels | 0x01));
    }
    void tms(std::string_view levels) {
        for (char level : levels) clock(level == '1', false);
    }
    // From anywhere to Test-Logic-Reset, then to Shift-DR or Shift-IR.
    void resetToShiftDr() { tms("11111" "0100"); }
    void resetToShiftIr() { tms("11111" "01100"); }
    // `count` shift clocks with TDI held, TDO read before each.
    void readBits(std::size_t count, bool tdi) {
        for (std::size_t k = 0; k < count; ++k) clock(false, tdi, true);
    }
    // Bits in time order, the last with TMS high (leaving the shift state).
    void scan(const std::vector<bool>& bits, bool read = false) {
        for (std::size_t k = 0; k < bits.size(); ++k) clock(k + 1 == bits.size(), bits[k], read);
    }
    void append(const std::vector<std::uint8_t>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

    std::vector<std::uint8_t> bytes;

private:
    static constexpr std::uint8_t kIdle = 0x2C;  // output enable, nCE and nCS high
};

// "1011 0000": the bits of a written-out TDO sequence, spaces ignored.
inline std::vector<std::uint8_t> bitsOf(std::string_view text) {
    std::vector<std::uint8_t> bits;
    for (char c : text) {
        if (c == '0' || c == '1') bits.push_back(c == '1' ? 1 : 0);
    }
    return bits;
}

// `count` instruction bits of `value`, LSB first.
inline std::vector<bool> valueBits(std::uint32_t value, unsigned count) {
    std::vector<bool> bits;
    for (unsigned k = 0; k < count; ++k) bits.push_back(((value >> k) & 1) != 0);
    return bits;
}
