// The USB-Blaster timing model: figures worked out by hand from 1 µs per
// cable byte over USB and 1/6 µs per TCK period.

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
// and takes 8 periods more. Ten runs of 63 bytes: clock-bound; the first data
// byte is there at 2 µs, then 630 bytes of 8 periods follow without a gap.
// Bit-bang bytes alone: USB-bound, one period after the last arrival.
std::vector<TimingCase> timingCases() {
    return {
        {"one-byte commands", repeated({0x81, 0x5A}, 1000), 2000 + 8 / 6.0, 2000, 8000 / 6.0},
        {"runs of 63", repeated(shiftRuns(patternBytes(63)), 10), 2 + 5040 / 6.0, 640, 5040 / 6.0},
        {"bit-bang bytes", repeated({0x2E, 0x2F}, 6), 12 + 1 / 6.0, 12, 2},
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
    board.feed(repeated({0x81, 0x5A}, 500000));  // USB 1 s, TCK 4,000,000 periods
    const std::string text = formatSimReport(board.report());
    EXPECT_NE(text.find("estimated time on a USB-Blaster: 1.000 s (USB 1.000 s, TCK 0.667 s)\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("shift commands: 500000 carrying 500000 bytes\n"), std::string::npos) << text;
}

}  // namespace
