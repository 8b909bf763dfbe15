#include "mpsse_timing.h"

#include "mpsse.h"

#include <cstdio>

namespace {

// A third of a nanosecond: a 60 MHz master clock is 50 ticks, a USB byte 75.
constexpr std::uint64_t kTicksPerNs = 3;
constexpr std::uint64_t kTicksPerSecond = kTicksPerNs * 1'000'000'000;
static_assert(kTicksPerSecond % mpsse::kMasterClockHz == 0, "a master clock must be whole ticks");
static_assert(kTicksPerSecond % kMpsseUsbBytesPerSecond == 0, "a USB byte must be whole ticks");
constexpr std::uint64_t kTicksPerMasterClock = kTicksPerSecond / mpsse::kMasterClockHz;
constexpr std::uint64_t kTicksPerUsbByte = kTicksPerSecond / kMpsseUsbBytesPerSecond;

double seconds(std::uint64_t ticks) { return static_cast<double>(ticks) / static_cast<double>(kTicksPerSecond); }

}  // namespace

void MpsseTimeModel::setTck(std::uint32_t hz) { m_divisor = mpsse::divisorFor(hz); }

std::uint32_t MpsseTimeModel::tckHz() const { return mpsse::tckHz(m_divisor); }

void MpsseTimeModel::command(std::uint64_t wireBytes, std::uint64_t tckPeriods) {
    const std::uint64_t period = 2 * (1 + std::uint64_t{m_divisor}) * kTicksPerMasterClock;
    m_stages.add(1, wireBytes * kTicksPerUsbByte, kMpsseCommandNs * kTicksPerNs + tckPeriods * period);
    m_tckTicks += tckPeriods * period;
}

BlasterTimes MpsseTimeModel::times() const {
    return {seconds(m_stages.done()), seconds(m_stages.transferBusy()), seconds(m_tckTicks)};
}

std::string mpsseTimedCable(std::string_view chip, std::uint32_t tckHz) {
    char clock[32];
    if (tckHz >= 1'000'000) {
        std::snprintf(clock, sizeof clock, "%g MHz", tckHz / 1e6);
    } else {
        std::snprintf(clock, sizeof clock, "%g kHz", tckHz / 1e3);
    }
    // Every FTDI chip name starts with "F", read "ef".
    return "an " + std::string(chip) + " at " + clock;
}
