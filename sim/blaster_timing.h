#pragma once
// How long a stream of cable bytes takes on a real USB-Blaster, on paper.
//
// The cable is two stages in a row: USB carries the bytes into the FT245's
// FIFO, and the CPLD behind it takes them out and drives TCK. Each byte costs
// USB time; a bit-bang byte costs one TCK period and each data byte of a
// byte-shift command eight (one per bit). The stages overlap: a byte is
// clocked once it has arrived and the byte before it has been clocked.
//
// Figures:
// - USB: 1,000,000 bytes/s, the FT245BM/BL datasheet's "up to 1 MB/s" for
//   its full-speed bulk link (FTDI, FT245BM data sheet, features list). The
//   bus's own ceiling is 19 bulk packets of 64 bytes per 1 ms frame, 1.216
//   MB/s (USB 2.0, section 5.8.4); the datasheet's figure is the one
//   the chip is known to sustain.
// - TCK: 6 MHz, Intel's figure for the USB-Blaster: "The nominal operational
//   frequency of TCK in the USB-Blaster download cable revision C is
//   typically 6MHz" (Intel knowledge-base article 000080043). A shifted byte
//   takes eight periods of it; a bit-bang byte is taken as one period.
//
// Left out: host time between writes (an upload makes a dozen small ones),
// USB frame overhead beyond the datasheet rate, and the FIFO's size (it only
// matters where a stream switches between USB-bound and clock-bound parts).

#include <cstdint>

inline constexpr std::uint64_t kBlasterUsbBytesPerSecond = 1'000'000;
inline constexpr std::uint64_t kBlasterTckHz = 6'000'000;

struct BlasterTimes {
    double estimatedSeconds = 0;  // the whole stream, both stages overlapping
    double usbSeconds = 0;        // the cable bytes alone over USB
    double tckSeconds = 0;        // the TCK periods alone
};

class BlasterTimeModel {
public:
    // `count` items of `bytes` cable bytes and `clocks` TCK periods each.
    void add(std::uint64_t count, std::uint64_t bytes, std::uint64_t clocks);

    void bitBangByte() { add(1, 1, 1); }
    void shiftCommand() { add(1, 1, 0); }
    void shiftedBytes(std::uint64_t count) { add(count, 1, 8); }

    BlasterTimes times() const;

private:
    // In ticks of the TCK period, which divides the USB byte time exactly.
    std::uint64_t m_usbDone = 0;  // when the last byte so far has arrived
    std::uint64_t m_tckDone = 0;  // when the last byte so far has been clocked
    std::uint64_t m_usbBusy = 0;
    std::uint64_t m_tckBusy = 0;
};
