// The MPSSE timing model. Figures worked out by hand from 25 ns per byte over
// USB (40 MB/s), 1 µs per command in the engine, and TCK at
// 60 MHz / (2 (1 + divisor)).

#include "blaster2_timing.h"
#include "mpsse_timing.h"
#include "sim_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Command {
    std::uint64_t wireBytes, tckPeriods;
};

struct MpsseCase {
    const char* name;
    std::uint32_t askedHz;
    std::vector<Command> commands;
    double estimatedUs, usbUs, tckUs;
};

std::vector<Command> repeated(Command command, int times) { return std::vector<Command>(times, command); }

// One 64 KiB 0x19 command at 30 MHz: it arrives after 65,539 x 25 ns, then
// 1 µs and 524,288 periods of 1/30 µs. 7 MHz is not reachable: divisor 4
// gives 6 MHz, so one byte's 8 periods take 4/3 µs. A thousand 3-byte pin
// commands are bound by the engine's 1 µs each, after the first arrives.
// Asking for more than 30 MHz gets 30 MHz.
std::vector<MpsseCase> mpsseCases() {
    return {
        {"one 64 KiB command", 30'000'000, {{65539, 524288}}, 1638.475 + 1 + 524288 / 30.0, 1638.475,
         524288 / 30.0},
        {"7 MHz asked", 7'000'000, {{4, 8}}, 0.1 + 1 + 8 / 6.0, 0.1, 8 / 6.0},
        {"pin commands", 30'000'000, repeated({3, 0}, 1000), 0.075 + 1000, 75, 0},
        {"too fast asked", 60'000'000, {{2, 300}}, 0.05 + 1 + 10, 0.05, 10},
        {"nothing", 30'000'000, {}, 0, 0, 0},
    };
}

TEST(MpsseTiming, CommandsCostTheirBytesClocksAndOverhead) {
    for (const MpsseCase& c : mpsseCases()) {
        SCOPED_TRACE(c.name);
        MpsseTimeModel model;
        model.setTck(c.askedHz);
        for (const Command& command : c.commands) model.command(command.wireBytes, command.tckPeriods);
        const BlasterTimes times = model.times();
        EXPECT_NEAR(times.estimatedSeconds * 1e6, c.estimatedUs, 1e-6);
        EXPECT_NEAR(times.usbSeconds * 1e6, c.usbUs, 1e-6);
        EXPECT_NEAR(times.tckSeconds * 1e6, c.tckUs, 1e-6);
    }
}

TEST(MpsseTiming, ClockFollowsTheDivisor) {
    const struct {
        std::uint32_t asked, got;
    } clocks[] = {{30'000'000, 30'000'000}, {29'999'999, 15'000'000}, {10'000'000, 10'000'000},
                  {7'000'000, 6'000'000},   {1'000'000, 1'000'000},   {100, 457}};
    for (const auto& clock : clocks) {
        SCOPED_TRACE(clock.asked);
        MpsseTimeModel model;
        model.setTck(clock.asked);
        EXPECT_EQ(model.tckHz(), clock.got);
    }
}

// 8 MiB of payload in 128 commands of 65,536 bytes at 30 MHz: the TCK bound
// is 8 x 8,388,608 / 30 MHz = 2.237 s; the estimate stays within 5 % of it.
TEST(MpsseTiming, RomUploadStaysNearTheClockBound) {
    MpsseTimeModel model;
    model.setTck(30'000'000);
    model.command(13, 0);  // the channel's set-up
    for (int block = 0; block < 128; ++block) model.command(3 + 65536, 65536 * 8);
    const BlasterTimes times = model.times();
    EXPECT_NEAR(times.tckSeconds, 2.2369621, 1e-6);
    EXPECT_GE(times.estimatedSeconds, times.tckSeconds);
    EXPECT_LE(times.estimatedSeconds, 2.35);
}

TEST(MpsseTiming, ReportNamesTheTimedCable) {
    EXPECT_EQ(mpsseTimedCable("FT2232H", 30'000'000), "an FT2232H at 30 MHz");
    EXPECT_EQ(mpsseTimedCable("FT232H", 7'500'000), "an FT232H at 7.5 MHz");
    EXPECT_EQ(mpsseTimedCable("FT232H", 500'000), "an FT232H at 500 kHz");

    SimReport report;
    report.blasterTimes = {16.777, 16.777, 11.274};
    EXPECT_NE(formatSimReport(report).find("estimated time on a USB-Blaster: 16.777 s (USB 16.777 s, TCK 11.274 s)\n"),
              std::string::npos);
    report.timedCable = mpsseTimedCable("FT2232H", 30'000'000);
    report.mpsseTimes = BlasterTimes{2.2385, 0.2097, 2.2370};
    const std::string text = formatSimReport(report);
    EXPECT_NE(text.find("estimated time on an FT2232H at 30 MHz: 2.239 s (USB 0.210 s, TCK 2.237 s)\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("USB-Blaster"), std::string::npos) << text;
}

}  // namespace

// The USB-Blaster II, per packet: a full 63-byte shift is 504 TCK periods at
// 24 MHz = 21 us of work behind 64 bytes at 53.248 MB/s = 1.2019 us of USB.
// One packet: 1.2019 + 21 = 22.2019 us. Two: the second arrives while the
// first is worked, so 22.2019 + 21 = 43.2019 us. A bit-bang byte adds one
// period (41.67 ns) and 18.78 ns of USB.
TEST(Blaster2Timing, PacketsCostTheirUsbBytesAndTheirClocks) {
    std::vector<std::uint8_t> shift(64, 0x5A);
    shift[0] = 0xBF;
    Blaster2TimeModel model;
    model.packet(shift);
    EXPECT_NEAR(model.times().estimatedSeconds, 22.2019e-6, 1e-10);
    EXPECT_NEAR(model.times().tckSeconds, 21e-6, 1e-12);
    model.packet(shift);
    EXPECT_NEAR(model.times().estimatedSeconds, 43.2019e-6, 1e-10);
    EXPECT_NEAR(model.times().usbSeconds, 2.4038e-6, 1e-10);
    const std::uint8_t bitBang[] = {0x2D};
    model.packet(bitBang);
    EXPECT_NEAR(model.times().tckSeconds, 21e-6 * 2 + 1 / 24e6, 1e-12);
}
