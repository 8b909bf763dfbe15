// The encoder against commands worked out by hand from the MPSSE command
// descriptions, and against the reference interpreter for random clocks.

#include "mpsse_encoder.h"

#include "mpsse_reference.h"
#include "pattern_bytes.h"

#include <gtest/gtest.h>

#include <variant>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Clock {
    bool tms;
    bool tdi;
};
struct Shift {
    bool tms;
    Bytes bytes;
};
using Event = std::variant<Clock, Shift>;

struct EncoderCase {
    const char* name;
    bool pinTms;
    std::vector<Event> events;
    Bytes expected;
};

void PrintTo(const EncoderCase& c, std::ostream* out) { *out << c.name; }

Bytes encode(bool pinTms, const std::vector<Event>& events) {
    MpsseEncoder encoder(pinTms);
    for (const Event& e : events) {
        if (const auto* c = std::get_if<Clock>(&e)) {
            encoder.clock(c->tms, c->tdi);
        } else {
            const Shift& r = std::get<Shift>(e);
            encoder.byteRun(r.bytes, r.tms);
        }
    }
    encoder.flush();
    return encoder.output();
}

std::vector<RefClock> expand(const std::vector<Event>& events) {
    std::vector<RefClock> clocks;
    for (const Event& e : events) {
        if (const auto* c = std::get_if<Clock>(&e)) {
            clocks.push_back({c->tms, c->tdi});
        } else {
            const Shift& r = std::get<Shift>(e);
            for (std::uint8_t byte : r.bytes)
                for (int bit = 0; bit < 8; ++bit) clocks.push_back({r.tms, ((byte >> bit) & 1) != 0});
        }
    }
    return clocks;
}

class MpsseEncoderCases : public testing::TestWithParam<EncoderCase> {};

TEST_P(MpsseEncoderCases, WritesTheCommandsWorkedOutByHand) {
    const EncoderCase& c = GetParam();
    EXPECT_EQ(encode(c.pinTms, c.events), c.expected);
    // The hand-worked bytes themselves mean the clocks asked for.
    const RefResult ref = interpretMpsse(c.expected, c.pinTms);
    EXPECT_EQ(ref.error, "");
    EXPECT_EQ(ref.clocks, expand(c.events));
}

INSTANTIATE_TEST_SUITE_P(
    , MpsseEncoderCases,
    testing::Values(
        // Five clocks with TMS 1, one with TMS 0, TDI 0: TMS bits LSB first 011111.
        EncoderCase{"ResetToIdle", true,
                    {Clock{1, 0}, Clock{1, 0}, Clock{1, 0}, Clock{1, 0}, Clock{1, 0}, Clock{0, 0}},
                    {0x4B, 0x05, 0x1F}},
        // TMS 0101010 from a high pin: six bits (010101 read LSB first = 0x2A), then one.
        EncoderCase{"SevenTmsClocksNeedTwoCommands", true,
                    {Clock{0, 0}, Clock{1, 0}, Clock{0, 0}, Clock{1, 0}, Clock{0, 0}, Clock{1, 0}, Clock{0, 0}},
                    {0x4B, 0x05, 0x2A, 0x4B, 0x00, 0x00}},
        // Seven clocks holding the high pin level fit one 0x1B.
        EncoderCase{"TmsAtThePinLevelGoesAsTdiBits", true,
                    {Clock{1, 1}, Clock{1, 0}, Clock{1, 1}, Clock{1, 0}, Clock{1, 0}, Clock{1, 0}, Clock{1, 1}},
                    {0x1B, 0x06, 0x45}},
        // TDI 0 for TMS 1,0, then TDI 1 for TMS 0,1: two commands, bit 7 the TDI level.
        EncoderCase{"TdiChangesInsideATmsRun", true,
                    {Clock{1, 0}, Clock{0, 0}, Clock{0, 1}, Clock{1, 1}},
                    {0x4B, 0x01, 0x01, 0x4B, 0x01, 0x82}},
        // TDI 1,0,1,1,0 with TMS low: 0x1B, bits 01101.
        EncoderCase{"TdiBitsWithTmsHeldLow", false,
                    {Clock{0, 1}, Clock{0, 0}, Clock{0, 1}, Clock{0, 1}, Clock{0, 0}},
                    {0x1B, 0x04, 0x0D}},
        // Eight TDI bits fill a 0x1B; the ninth starts a new command.
        EncoderCase{"NineTdiBits", false,
                    {Clock{0, 1}, Clock{0, 0}, Clock{0, 1}, Clock{0, 0}, Clock{0, 1}, Clock{0, 0}, Clock{0, 1},
                     Clock{0, 0}, Clock{0, 1}},
                    {0x1B, 0x07, 0x55, 0x4B, 0x00, 0x80}},
        EncoderCase{"ByteRunAtThePinLevel", false, {Shift{0, {0xA5, 0x3C}}}, {0x19, 0x01, 0x00, 0xA5, 0x3C}},
        // Runs handed over in pieces join into one command.
        EncoderCase{"RunsJoin", false, {Shift{0, {0x01}}, Shift{0, {0x02, 0x03}}}, {0x19, 0x02, 0x00, 0x01, 0x02, 0x03}},
        // TMS must fall first: 0xA5's first clock (TDI 1) moves the pin with
        // 0x4B, its other seven (0,1,0,0,1,0,1) go as 0x1B, the rest as bytes.
        EncoderCase{"ByteRunAwayFromThePinLevel", true, {Shift{0, {0xA5, 0x3C}}},
                    {0x4B, 0x00, 0x80, 0x1B, 0x06, 0x52, 0x19, 0x00, 0x00, 0x3C}},
        // A clock closes the run; the run needs the clocks before it written.
        EncoderCase{"ClocksAroundARun", false, {Clock{0, 1}, Shift{0, {0xFF}}, Clock{1, 0}},
                    {0x4B, 0x00, 0x80, 0x19, 0x00, 0x00, 0xFF, 0x4B, 0x00, 0x01}}),
    [](const testing::TestParamInfo<EncoderCase>& info) { return info.param.name; });

// 65,537 bytes: one full command (length 0xFFFF) and one of a single byte.
TEST(MpsseEncoder, LongRunSplitsAt65536Bytes) {
    const Bytes payload = patternBytes(65537, 5);
    MpsseEncoder encoder(false);
    encoder.byteRun(payload, false);
    encoder.flush();
    const Bytes& out = encoder.output();
    ASSERT_EQ(out.size(), 65537u + 6);
    EXPECT_EQ((Bytes{out[0], out[1], out[2]}), (Bytes{0x19, 0xFF, 0xFF}));
    EXPECT_TRUE(std::equal(payload.begin(), payload.begin() + 65536, out.begin() + 3));
    EXPECT_EQ((Bytes{out[65539], out[65540], out[65541], out[65542]}), (Bytes{0x19, 0x00, 0x00, payload.back()}));
}

// Random clocks and runs, both pin levels: the reference sees them all, and
// no TMS command is longer than six bits.
TEST(MpsseEncoder, RandomEventsRoundTripThroughTheReference) {
    std::uint32_t state = 12345;
    auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 16; };
    for (int round = 0; round < 200; ++round) {
        const bool pinTms = (round & 1) != 0;
        std::vector<Event> events;
        const int count = 1 + static_cast<int>(next() % 40);
        for (int e = 0; e < count; ++e) {
            const unsigned kind = next() % 8;
            if (kind < 6) {
                // Mostly steady TMS, so that runs of equal levels form.
                events.emplace_back(Clock{(next() % 4) == 0, (next() % 3) == 0});
            } else {
                events.emplace_back(Shift{(next() % 2) == 0, patternBytes(1 + next() % 5, next())});
            }
        }
        const RefResult ref = interpretMpsse(encode(pinTms, events), pinTms);
        ASSERT_EQ(ref.error, "") << "round " << round;
        ASSERT_EQ(ref.clocks, expand(events)) << "round " << round;
        ASSERT_LE(ref.longestTmsRun, 6) << "round " << round;
    }
}

}  // namespace
