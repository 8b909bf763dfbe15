#pragma once
// How long a stream takes on a USB-Blaster II, on paper: the same two
// overlapping stages as every cable (StagePipeline), counted per 64-byte
// packet, the unit the cable works off (see blaster2_packets.h).
//
// Figures:
// - TCK: 24 MHz, the cable's clock as general JTAG tools' documentation
//   gives it; a shifted byte takes 8 TCK periods (333 ns).
// - A bit-bang byte: one TCK period to set the pins. No figure is published;
//   an upload sends a few hundred of them, well under a millisecond.
// - Command bytes: no TCK time (the CPLD takes the count with the packet).
// - USB: 2.0 high-speed bulk, 13 packets of 512 bytes per 125 µs microframe
//   (USB 2.0, section 5.8.4, bulk transfers): 53,248,000 bytes/s. The
//   64-byte packets ride in those transfers back to back, so their bytes cost
//   no more than any other's; at 18.8 ns a byte USB stays far ahead of the
//   clock.
// Left out: host time between writes and the cable's buffer size.

#include "blaster_decoder.h"
#include "blaster_timing.h"
#include "stage_pipeline.h"

#include <cstdint>
#include <span>

inline constexpr std::uint32_t kBlaster2TckHz = 24'000'000;
inline constexpr std::uint64_t kBlaster2UsbBytesPerSecond = 53'248'000;
inline constexpr char kBlaster2TimedCable[] = "a USB-Blaster II at 24 MHz";

class Blaster2TimeModel {
public:
    Blaster2TimeModel() = default;
    Blaster2TimeModel(const Blaster2TimeModel&) = delete;  // the decoder holds a reference to the counter
    Blaster2TimeModel& operator=(const Blaster2TimeModel&) = delete;

    // One packet as it goes to the cable.
    void packet(std::span<const std::uint8_t> bytes);
    BlasterTimes times() const;

    // The decoder's sink: counts the TCK periods a packet costs.
    struct Periods {
        std::uint64_t count = 0;
        void bitBang(std::uint8_t, bool) { ++count; }
        void shiftCommand(std::uint8_t) {}
        void shiftData(std::span<const std::uint8_t> data, bool) { count += 8 * data.size(); }
        void plainShifts(std::span<const std::uint8_t> data, bool) { count += 8 * data.size(); }
    };

private:
    Periods m_periods;
    BlasterDecoder<Periods> m_decoder{m_periods};
    StagePipeline m_stages;
    std::uint64_t m_usbBytes = 0;
};
