#include "blaster_timing.h"

#include <algorithm>

namespace {

static_assert(kBlasterTckHz % kBlasterUsbBytesPerSecond == 0, "a USB byte must be a whole number of TCK periods");
constexpr std::uint64_t kTicksPerUsbByte = kBlasterTckHz / kBlasterUsbBytesPerSecond;

double seconds(std::uint64_t ticks) { return static_cast<double>(ticks) / static_cast<double>(kBlasterTckHz); }

}  // namespace

// Item i arrives at usb_i = usb_0 + i*u and is clocked until
// tck_i = max(tck_{i-1}, usb_i) + c. Unrolled over equal items the largest
// term is the first or the last one, so a run costs the same as its items one
// by one.
void BlasterTimeModel::add(std::uint64_t count, std::uint64_t bytes, std::uint64_t clocks) {
    if (count == 0) return;
    const std::uint64_t usb = bytes * kTicksPerUsbByte;
    const std::uint64_t firstArrives = m_usbDone + usb;
    const std::uint64_t lastArrives = m_usbDone + count * usb;
    m_tckDone = std::max(std::max(m_tckDone, firstArrives) + count * clocks, lastArrives + clocks);
    m_usbDone = lastArrives;
    m_usbBusy += count * usb;
    m_tckBusy += count * clocks;
}

BlasterTimes BlasterTimeModel::times() const {
    return {seconds(std::max(m_usbDone, m_tckDone)), seconds(m_usbBusy), seconds(m_tckBusy)};
}
