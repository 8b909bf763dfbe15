#pragma once
// How long a stream of cable bytes takes on a real USB-Blaster, on paper.
//
// USB carries the bytes into the FT245's FIFO; the CPLD behind it reads them
// out one by one and drives the pins: a bit-bang byte sets them, a byte-shift
// command announces data bytes, each of which it clocks out in eight TCK
// periods. The two stages overlap (see StagePipeline).
//
// Calibrated on a published oscilloscope measurement of the USB-Blaster built
// into a Terasic DE0-Nano board: 168 ns per bit inside a byte-shift, 193 ns
// per bit counting the gaps between bytes (a 5.18 Mbit/s ceiling), and
// 4.9 Mbit/s for a write-only stream of 63-byte shifts, which pauses at the
// 1 ms USB frames. From it:
// - Bit: 168 ns, measured (TCK at 5.95 MHz, near Intel's nominal 6 MHz).
// - Byte gap: (193 - 168) ns x 8 bits = 200 ns per shifted byte: the CPLD
//   reading the next byte from the FIFO. A shifted byte costs 8 x 193 =
//   1544 ns of the CPLD's time. The measurement shows no room for a command
//   byte's read beside the gaps (a 63-byte shift at 1544 ns a byte is the
//   5.18 Mbit/s ceiling itself), so command and bit-bang bytes cost only
//   their USB time.
// - Frame pause: a 63-byte shift takes 63 x 1544 = 97,272 ns for 504 bits,
//   5.181 Mbit/s without pauses; 4.9 Mbit/s measured means the CPLD works
//   4.9 / 5.181 = 94.57 % of each 1 ms frame and stands 54.3 µs of it; taken
//   as 54 µs. The pause comes from a full FIFO (the host's next packet is
//   refused and retried in the next frame), so it is charged to the CPLD's
//   working time: a stream where USB is the slower stage hides it.
// - USB: 1,000,000 bytes/s, the FT245BM datasheet's "up to 1 MB/s" for its
//   full-speed bulk link (the bus's own ceiling, 19 packets of 64 bytes per
//   1 ms frame, is 1.216 MB/s). The plain form (two cable bytes per payload
//   byte, 2 µs on USB against 1544 ns stretched by the pauses to 1632 ns in
//   the CPLD) stays USB-bound.
//
// Left out: host time between writes and the FIFO's size (it only matters
// where a stream switches between USB-bound and clock-bound parts).

#include "stage_pipeline.h"

#include <cstdint>

inline constexpr std::uint64_t kBlasterUsbBytesPerSecond = 1'000'000;
inline constexpr std::uint64_t kBlasterBitNs = 168;
inline constexpr std::uint64_t kBlasterByteGapNs = 200;
inline constexpr std::uint64_t kUsbFrameNs = 1'000'000;
inline constexpr std::uint64_t kBlasterFramePauseNs = 54'000;

// Any cable's figures for a stream.
struct BlasterTimes {
    double estimatedSeconds = 0;  // the whole stream, both stages overlapping
    double usbSeconds = 0;        // the cable bytes alone over USB
    double tckSeconds = 0;        // the TCK periods alone, at the cable's clock
};

class BlasterTimeModel {
public:
    // `count` items of `bytes` cable bytes and `clocks` TCK periods each.
    void add(std::uint64_t count, std::uint64_t bytes, std::uint64_t clocks);

    void bitBangByte() { add(1, 1, 0); }
    void shiftCommand() { add(1, 1, 0); }
    void shiftedBytes(std::uint64_t count) { add(count, 1, 8); }

    BlasterTimes times() const;

private:
    StagePipeline m_stages;
    std::uint64_t m_clocks = 0;
};
