#include "blaster_timing.h"

namespace {

static_assert(1'000'000'000 % kBlasterUsbBytesPerSecond == 0, "a USB byte must take whole nanoseconds");
constexpr std::uint64_t kUsbByteNs = 1'000'000'000 / kBlasterUsbBytesPerSecond;

// The pipeline counts in ticks chosen so that the frame pause stays exact: a
// nanosecond of wall time is (frame - pause) ticks, a nanosecond of the
// CPLD's own work `frame` ticks, which stretches the work by the pauses.
constexpr std::uint64_t kTicksPerNs = (kUsbFrameNs - kBlasterFramePauseNs) / 1000;
constexpr std::uint64_t kTicksPerWorkNs = kUsbFrameNs / 1000;
static_assert(kBlasterByteGapNs % 8 == 0, "the gap is spread over a byte's eight clocks");
static_assert(kUsbFrameNs % 1000 == 0 && kBlasterFramePauseNs % 1000 == 0, "whole microseconds keep ticks exact");

double seconds(std::uint64_t ticks) { return static_cast<double>(ticks) / (static_cast<double>(kTicksPerNs) * 1e9); }

}  // namespace

void BlasterTimeModel::add(std::uint64_t count, std::uint64_t bytes, std::uint64_t clocks) {
    const std::uint64_t workNs = clocks * (kBlasterBitNs + kBlasterByteGapNs / 8);
    m_stages.add(count, bytes * kUsbByteNs * kTicksPerNs, workNs * kTicksPerWorkNs);
    m_clocks += count * clocks;
}

BlasterTimes BlasterTimeModel::times() const {
    return {seconds(m_stages.done()), seconds(m_stages.transferBusy()),
            static_cast<double>(m_clocks * kBlasterBitNs) / 1e9};
}
