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
//       shiftData() of that byte.
// After a shift the cable leaves TCK low, so the next bit-bang byte with TCK
// high is a rising edge.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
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
    // Whole (0x81, byte) pairs from the front of `bytes`, gathered into runs.
    std::size_t gatherPlainShifts(std::span<const std::uint8_t> bytes) {
        std::size_t used = 0;
        while (used + 1 < bytes.size() && bytes[used] == blaster::kShiftOneByte) {
            std::size_t filled = 0;
            while (filled < m_run.size() && used + 1 < bytes.size() && bytes[used] == blaster::kShiftOneByte) {
                m_run[filled++] = bytes[used + 1];
                used += 2;
            }
            m_sink.plainShifts(std::span<const std::uint8_t>(m_run).first(filled), m_tms);
            m_offset += 2 * filled;  // the next piece's first pair
        }
        return used;
    }

    Sink& m_sink;
    bool m_tck = false;
    bool m_tms = false;
    std::uint32_t m_dataOwed = 0;
    std::uint64_t m_offset = 0;
    std::array<std::uint8_t, 4096> m_run{};
};
