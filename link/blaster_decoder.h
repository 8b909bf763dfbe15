#pragma once
// The USB-Blaster byte protocol, read back: splits a cable byte stream into
// bit-bang bytes (with the TCK rising edges they make) and byte-shift
// commands with their data bytes. Written once, for everyone who has to
// understand the stream: the simulated board and the translators to other
// cables' protocols.
//
// The decoder knows nothing of the TAP. It tells a sink what the cable would
// do, in wire order; a command may be split across feed() calls. Runs of
// one-byte shifts (0x81, byte) are gathered and handed over in one piece, so
// that the plain form costs no more per data byte than the packed one.
//
// The sink is a template parameter so that the per-byte work inlines:
//   void bitBang(std::uint8_t byte, bool rising);
//       every bit-bang byte as sent; `rising` when it takes TCK from low to
//       high: one TCK edge with the byte's TMS and TDI.
//   void shiftCommand(std::uint8_t command);
//       a byte-shift command byte (bit 7 set) as sent, read-request and zero
//       counts included; its data bytes follow through shiftData().
//   void shiftData(std::span<const std::uint8_t> bytes, bool tms);
//       data bytes of the commands so far, each clocked out on TDI with eight
//       TCK edges, LSB first, TMS held at `tms` (the last bit-bang level).
//   void plainShifts(std::span<const std::uint8_t> bytes, bool tms);
//       a run of one-byte commands: for each byte, shiftCommand(0x81) and then
//       shiftData() of that byte. The spans are the decoder's own buffer,
//       valid during the call only.
// During a sink call offset() is the wire offset of the first byte the call
// is about: the bit-bang byte, the command, the first data byte of
// shiftData(), the first 0x81 of plainShifts() (so pair k's data byte is at
// offset() + 2k + 1).
// After a shift the cable leaves TCK low, so the next bit-bang byte with TCK
// high is a rising edge.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace blaster {

inline constexpr std::uint8_t kTck = 0x01;
inline constexpr std::uint8_t kTms = 0x02;
inline constexpr std::uint8_t kNce = 0x04;
inline constexpr std::uint8_t kNcs = 0x08;
inline constexpr std::uint8_t kTdi = 0x10;
inline constexpr std::uint8_t kOutputEnable = 0x20;
inline constexpr std::uint8_t kReadRequest = 0x40;
inline constexpr std::uint8_t kShiftMode = 0x80;  // | the data byte count
inline constexpr std::uint8_t kCountMask = 0x3F;
inline constexpr std::uint8_t kShiftOneByte = kShiftMode | 1;

}  // namespace blaster

// The word-wise gather below reads lanes in memory order.
static_assert(std::endian::native == std::endian::little);

template <class Sink>
class BlasterDecoder {
public:
    explicit BlasterDecoder(Sink& sink) : m_sink(sink) {}

    void feed(std::span<const std::uint8_t> bytes) {
        std::size_t i = 0;
        const std::size_t size = bytes.size();
        const std::uint64_t base = m_offset;
        while (i < size) {
            m_offset = base + i;
            if (m_dataOwed > 0) {
                const std::size_t take = std::min<std::size_t>(m_dataOwed, size - i);
                m_dataOwed -= static_cast<std::uint32_t>(take);
                m_sink.shiftData(bytes.subspan(i, take), m_tms);
                i += take;
                m_tck = false;
                continue;
            }
            const std::uint8_t byte = bytes[i];
            if (byte == blaster::kShiftOneByte && i + 1 < size) {
                i += gatherPlainShifts(bytes.subspan(i));
                m_tck = false;
                continue;
            }
            ++i;
            if ((byte & blaster::kShiftMode) != 0) {
                m_sink.shiftCommand(byte);
                m_dataOwed = byte & blaster::kCountMask;
            } else {
                const bool tck = (byte & blaster::kTck) != 0;
                m_tms = (byte & blaster::kTms) != 0;
                m_sink.bitBang(byte, tck && !m_tck);
                m_tck = tck;
            }
        }
        m_offset = base + size;
    }

    // Wire bytes taken so far; during a sink call, the offset of the first
    // byte that call reports.
    std::uint64_t offset() const { return m_offset; }
    // Data bytes the last command still owes.
    std::uint32_t dataOwed() const { return m_dataOwed; }
    // The TMS level a shift clocks with: that of the last bit-bang byte.
    bool tms() const { return m_tms; }

private:
    static constexpr std::size_t kBlockPairs = 16;  // 32 wire bytes per block

    // Whole (0x81, byte) pairs from the front of `bytes`, gathered into runs.
    // Blocks of pairs whose command bytes all match are copied in one go;
    // the rest pair by pair.
    std::size_t gatherPlainShifts(std::span<const std::uint8_t> bytes) {
        const std::size_t size = bytes.size();
        const std::uint8_t* wire = bytes.data();
        const std::uint64_t base = m_offset;
        std::size_t used = 0;
        while (used + 1 < size && wire[used] == blaster::kShiftOneByte) {
            const std::size_t start = used;
            std::size_t filled = 0;
            while (filled + kBlockPairs <= m_run.size() && used + 2 * kBlockPairs <= size &&
                   allOneByteShifts(wire + used)) {
                copyDataBytes(wire + used, m_run.data() + filled);
                filled += kBlockPairs;
                used += 2 * kBlockPairs;
            }
            while (filled < m_run.size() && used + 1 < size && wire[used] == blaster::kShiftOneByte) {
                m_run[filled++] = wire[used + 1];
                used += 2;
            }
            m_offset = base + start;
            m_sink.plainShifts(std::span<const std::uint8_t>(m_run).first(filled), m_tms);
        }
        return used;
    }

    // Eight wire bytes at a time in a 64-bit word (four pairs, command bytes
    // in the even lanes): plain -O2 builds do not vectorise loops, and the
    // word form needs no target-specific code.
    static std::uint64_t loadWord(const std::uint8_t* bytes) {
        std::uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        return word;
    }
    static constexpr std::uint64_t kEvenLanes = 0x00FF00FF00FF00FFull;
    static constexpr std::uint64_t kCommandLanes = kEvenLanes / 0xFF * blaster::kShiftOneByte;

    static bool allOneByteShifts(const std::uint8_t* pairs) {
        std::uint64_t differ = 0;
        for (std::size_t k = 0; k < 2 * kBlockPairs; k += 8) differ |= (loadWord(pairs + k) & kEvenLanes) ^ kCommandLanes;
        return differ == 0;
    }
    static void copyDataBytes(const std::uint8_t* pairs, std::uint8_t* out) {
        for (std::size_t k = 0; k < 2 * kBlockPairs; k += 8) {
            std::uint64_t data = (loadWord(pairs + k) >> 8) & kEvenLanes;  // d0 . d1 . d2 . d3 .
            data = (data | (data >> 8)) & 0x0000FFFF0000FFFFull;         // d0 d1 . . d2 d3 . .
            data = (data | (data >> 16)) & 0x00000000FFFFFFFFull;        // d0 d1 d2 d3
            const auto packed = static_cast<std::uint32_t>(data);
            std::memcpy(out + k / 2, &packed, sizeof packed);
        }
    }

    Sink& m_sink;
    bool m_tck = false;
    bool m_tms = false;
    std::uint32_t m_dataOwed = 0;
    std::uint64_t m_offset = 0;
    std::array<std::uint8_t, 4096> m_run{};
};
