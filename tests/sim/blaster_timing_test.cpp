// The USB-Blaster timing model. Figures worked out by hand from 1 µs per
// cable byte over USB, and in the CPLD 1.544 µs per shifted byte (eight bits
// of 0.168 µs and the 0.2 µs gap), stretched by 1000/946 for the 54 µs it
// stands in every 1 ms frame; and held against the DE0-Nano measurement the
// model is built on.

#include "board_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct TimingCase {
    const char* name;
    Bytes wire;           // fed to a board fresh from power-up
    double estimatedUs;   // both stages overlapping
    double usbUs;
    double tckUs;
};

Bytes repeated(const Bytes& piece, int times) {
    Bytes all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

// 1000 one-byte commands: USB-bound; the last data byte arrives at 2000 µs
// and the CPLD needs 1.544 µs (stretched) more. Ten runs of 63 bytes:
// clock-bound; the first data byte is there at 2 µs, then 630 stretched
// 1.544 µs follow without waiting. Bit-bang bytes alone: the CPLD keeps up.
std::vector<TimingCase> timingCases() {
    return {
        {"one-byte commands", repeated({0x81, 0x5A}, 1000), 2000 + 1.544 / 0.946, 2000, 1000 * 8 * 0.168},
        {"runs of 63", repeated(shiftRuns(patternBytes(63)), 10), 2 + 630 * 1.544 / 0.946, 640, 630 * 8 * 0.168},
        {"bit-bang bytes", repeated({0x2E, 0x2F}, 6), 12, 12, 0},
        {"nothing", {}, 0, 0, 0},
    };
}

TEST(BlasterTiming, BoardEstimatesTheStreamOnARealCable) {
    for (const TimingCase& c : timingCases()) {
        SCOPED_TRACE(c.name);
        SimBoard board;
        board.feed(c.wire);
        const BlasterTimes times = board.report().blasterTimes;
        EXPECT_NEAR(times.estimatedSeconds * 1e6, c.estimatedUs, 1e-6);
        EXPECT_NEAR(times.usbSeconds * 1e6, c.usbUs, 1e-6);
        EXPECT_NEAR(times.tckSeconds * 1e6, c.tckUs, 1e-6);
    }
}

// The whole-byte path in Shift-DR of USER0 and the byte-by-byte path must
// charge the same time, however the stream is cut.
TEST(BlasterTiming, EstimateDoesNotDependOnHowTheStreamArrives) {
    BoardSession session;
    runPreamble(session);
    sendPairs(session, Bytes{0xFF, 0x00});
    sendPairs(session, patternBytes(3000, 4));
    session.write(shiftRuns(patternBytes(3000, 5)));
    session.write(shiftRuns(patternBytes(500, 6), 7));
    sendPairs(session, Bytes{0x00});
    JtagShiftDrToIdle(session.handle());
    const std::string whole = formatSimReport(session.board.report());

    SimBoard watched;
    watched.observeClocks([](const TapClock&) {});
    watched.feed(session.wire);
    EXPECT_EQ(formatSimReport(watched.report()), whole);

    SimBoard byteByByte;
    for (std::uint8_t byte : session.wire) byteByByte.feed(std::span(&byte, 1));
    EXPECT_EQ(formatSimReport(byteByByte.report()), whole);

    // Exactly, not only to the millisecond the report shows.
    const BlasterTimes fast = session.board.report().blasterTimes;
    for (const SimBoard* other : {&watched, &byteByByte}) {
        const BlasterTimes slow = other->report().blasterTimes;
        EXPECT_EQ(slow.estimatedSeconds, fast.estimatedSeconds);
        EXPECT_EQ(slow.usbSeconds, fast.usbSeconds);
        EXPECT_EQ(slow.tckSeconds, fast.tckSeconds);
    }
}

// A run of equal items costs what the items cost one by one, whether the
// clock or USB is the slower stage and whatever came before.
TEST(BlasterTiming, RunCostsTheSameAsItsItemsOneByOne) {
    const struct {
        std::uint64_t bytes, clocks;
    } items[] = {{1, 8}, {2, 8}, {1, 1}, {1, 0}, {64, 504}};
    for (const auto& before : items) {
        for (const auto& item : items) {
            SCOPED_TRACE(std::to_string(before.bytes) + "/" + std::to_string(before.clocks) + " then " +
                         std::to_string(item.bytes) + "/" + std::to_string(item.clocks));
            BlasterTimeModel run;
            BlasterTimeModel single;
            run.add(37, before.bytes, before.clocks);
            single.add(37, before.bytes, before.clocks);
            run.add(100, item.bytes, item.clocks);
            for (int i = 0; i < 100; ++i) single.add(1, item.bytes, item.clocks);
            EXPECT_EQ(run.times().estimatedSeconds, single.times().estimatedSeconds);
            EXPECT_EQ(run.times().usbSeconds, single.times().usbSeconds);
            EXPECT_EQ(run.times().tckSeconds, single.times().tckSeconds);
        }
    }
}

TEST(BlasterTiming, ReportLineGivesTheEstimateAndBothBounds) {
    SimBoard board;
    board.feed(repeated({0x81, 0x5A}, 500000));  // USB 1 s, TCK 4,000,000 periods of 168 ns
    const std::string text = formatSimReport(board.report());
    EXPECT_NE(text.find("estimated time on a USB-Blaster: 1.000 s (USB 1.000 s, TCK 0.672 s)\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("shift commands: 500000 carrying 500000 bytes\n"), std::string::npos) << text;
}

// An 8 MiB ROM image through the model as the upload sends it: per 64 KiB
// block 1040 commands of 63 bytes and one of 16, or 65,536 one-byte commands.
BlasterTimes romUpload(bool packed) {
    BlasterTimeModel model;
    for (int block = 0; block < 128; ++block) {
        if (packed) {
            for (int run = 0; run < 1040; ++run) {
                model.shiftCommand();
                model.shiftedBytes(63);
            }
            model.shiftCommand();
            model.shiftedBytes(16);
        } else {
            model.add(65536, 2, 8);
        }
    }
    return model.times();
}

// The scope figures: 4.9 Mbit/s for a long write-only stream of 63-byte
// shifts, hence 8 MiB x 8 bits / 4.9 Mbit/s = 13.695 s packed; the plain form
// is bound by USB at 1 MB/s: 16,777,216 cable bytes, 16.777 s.
TEST(BlasterTiming, ModelReproducesTheDe0NanoMeasurement) {
    BlasterTimeModel stream;
    for (int run = 0; run < 10000; ++run) {
        stream.shiftCommand();
        stream.shiftedBytes(63);
    }
    const double bitsPerSecond = 10000 * 63 * 8 / stream.times().estimatedSeconds;
    EXPECT_NEAR(bitsPerSecond / 1e6, 4.9, 4.9 * 0.01);
    // Within a shift the bits come at 168 ns: 5.95 Mbit/s on TCK alone.
    EXPECT_NEAR(10000 * 63 * 8 / stream.times().tckSeconds / 1e6, 1e3 / 168, 1e-6);

    const BlasterTimes packed = romUpload(true);
    EXPECT_NEAR(packed.estimatedSeconds, 13.695, 13.695 * 0.05);
    EXPECT_NEAR(packed.usbSeconds, (8388608 + 128 * 1041) / 1e6, 1e-9);

    const BlasterTimes plain = romUpload(false);
    EXPECT_NEAR(plain.estimatedSeconds, 16.777216, 1e-5);
    EXPECT_NEAR(plain.usbSeconds, 16.777216, 1e-9);
    EXPECT_NEAR(plain.tckSeconds, 8388608 * 8 * 168e-9, 1e-9);
}

}  // namespace
