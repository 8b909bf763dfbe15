#pragma once
// How long a stream of MPSSE commands takes on an FTDI FT232H or FT2232H,
// on paper. Same two overlapping stages as the USB-Blaster (StagePipeline):
// USB 2.0 high-speed bulk carries each command into the channel's buffer, and
// the engine works it off.
//
// Figures:
// - TCK: 60 MHz / (2 (1 + divisor)), up to 30 MHz (FTDI AN_108, with the
//   divide-by-5 off); setTck takes the fastest divisor not above the wish.
// - USB: 40,000,000 bytes/s. FTDI's FT2232H datasheet states "transfers up
//   to 40 Mbytes/s" for one channel (synchronous FIFO mode), the most it
//   claims to sustain; the bus's ceiling, 13 bulk packets of 512 bytes per
//   125 µs microframe (53.2 MB/s), is above it. At 25 ns a byte USB runs
//   far ahead of a 30 MHz TCK (267 ns a byte).
// - Per command: 1 µs for the engine to take the opcode and its length out of
//   the buffer and start. FTDI gives no figure; a handful of 60 MHz clocks
//   would do, so 60 of them is a deliberately generous allowance that errs
//   slow. An upload sends a few hundred commands: well under a millisecond.
//
// Left out: a command is worked on once all of it has arrived (at most one
// 64 KiB command's USB time, 1.6 ms, too early), the buffer's size, and host
// time between writes.

#include "blaster_timing.h"
#include "stage_pipeline.h"

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::uint64_t kMpsseUsbBytesPerSecond = 40'000'000;
inline constexpr std::uint64_t kMpsseCommandNs = 1'000;

class MpsseTimeModel {
public:
    void setTck(std::uint32_t hz);
    std::uint32_t tckHz() const;
    // One command: its bytes on the wire and the TCK periods it clocks.
    void command(std::uint64_t wireBytes, std::uint64_t tckPeriods);
    BlasterTimes times() const;

private:
    StagePipeline m_stages;
    std::uint16_t m_divisor = 0;
    std::uint64_t m_tckTicks = 0;
};

// What the report calls the cable, e.g. "an FT2232H at 30 MHz".
std::string mpsseTimedCable(std::string_view chip, std::uint32_t tckHz);
