#pragma once
// What an MPSSE cable answers to the read commands of a translated
// USB-Blaster stream, and how each answer becomes the byte the USB-Blaster
// would have answered. Every blaster answer byte has its own MPSSE answer:
// a byte shift read back is the same byte; a single TDO sample is one bit of
// an MPSSE byte, moved to bit 0. The one exception is a read byte shift whose
// first clock has to move TMS: that clock is read alone, the other seven bits
// together, so two MPSSE bytes make its first blaster byte.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

enum class AnswerForm : std::uint8_t {
    Bytes,   // bytes clocked in (0x39), as they are
    TopBit,  // a one-bit read (0x3B, 0x6B): TDO in bit 7
    PinTdo,  // the low byte's pins (0x81): TDO in bit 2
    Joined,  // a one-bit read, then seven bits read (TDO bits 1..7 in bits 1..7)
};

// One read command of a translation: `count` blaster answer bytes, the
// command ending at output byte `outputEnd`.
struct MpsseAnswer {
    AnswerForm form = AnswerForm::Bytes;
    std::uint32_t count = 1;
    std::size_t outputEnd = 0;
};

// The answers still owed, in the order the cable sends them, with what a
// partial read left of one.
class AnswerQueue {
public:
    void expect(AnswerForm form, std::uint32_t count);
    // Blaster bytes still to come.
    std::size_t owed() const { return m_owed; }
    // MPSSE bytes that complete the next `blasterBytes` owed blaster bytes.
    std::size_t wireBytesFor(std::size_t blasterBytes) const;
    // Takes MPSSE answer bytes in order (at most what is owed) and writes the
    // blaster bytes they complete into `into`, which must have room for
    // them; returns how many it wrote.
    std::size_t convert(std::span<const std::uint8_t> wire, std::span<std::uint8_t> into);

private:
    struct Entry {
        AnswerForm form;
        std::uint32_t count;
    };
    std::deque<Entry> m_entries;
    std::size_t m_owed = 0;
    bool m_halfJoined = false;  // the first byte of the front Joined arrived
    std::uint8_t m_firstBit = 0;
};
