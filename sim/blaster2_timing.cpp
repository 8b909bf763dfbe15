#include "blaster2_timing.h"

namespace {

// Ticks of 1/(24 MHz x 53.248 MHz) s keep both stages whole.
constexpr std::uint64_t kTicksPerPeriod = kBlaster2UsbBytesPerSecond;
constexpr std::uint64_t kTicksPerUsbByte = kBlaster2TckHz;
constexpr double kTicksPerSecond = static_cast<double>(kBlaster2TckHz) * static_cast<double>(kBlaster2UsbBytesPerSecond);

}  // namespace

void Blaster2TimeModel::packet(std::span<const std::uint8_t> bytes) {
    const std::uint64_t before = m_periods.count;
    m_decoder.feed(bytes);
    m_stages.add(1, bytes.size() * kTicksPerUsbByte, (m_periods.count - before) * kTicksPerPeriod);
    m_usbBytes += bytes.size();
}

BlasterTimes Blaster2TimeModel::times() const {
    return {static_cast<double>(m_stages.done()) / kTicksPerSecond,
            static_cast<double>(m_stages.transferBusy()) / kTicksPerSecond,
            static_cast<double>(m_periods.count) / kBlaster2TckHz};
}
