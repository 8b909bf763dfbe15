// The translator from the USB-Blaster byte stream to MPSSE commands and the
// backend that sends it: commands worked out by hand, the count a short wire
// write gives back, the set-up going first, and random streams checked clock
// by clock against the simulated board.

#include "mpsse_backend.h"
#include "mpsse_translator.h"
#include "translation_cases.h"

#include "jtag.h"
#include "mpsse_reference.h"
#include "pattern_bytes.h"
#include "recording_cable.h"
#include "scratch_dir.h"
#include "sim_board.h"
#include "upload.h"
#include "upload_host_fake.h"

#include <gtest/gtest.h>

namespace {

constexpr std::size_t kBlock = 65536;
constexpr std::size_t kSetupBytes = 13;

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// One one-byte shift (0x81, byte) per byte of `data`.
Bytes plainShifts(const Bytes& data) {
    Bytes wire;
    for (std::uint8_t b : data) wire.insert(wire.end(), {0x81, b});
    return wire;
}

class MpsseTranslatorCases : public testing::TestWithParam<TranslateCase> {};

TEST_P(MpsseTranslatorCases, TranslatesEachWrite) { expectTranslations(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    , MpsseTranslatorCases,
    testing::Values(
        // The 12 bytes of the reset: clocks with TMS 1,1,1,1,1,0 and TDI 0.
        TranslateCase{"ResetToIdle",
                      {{0x2E, 0x2F, 0x2E, 0x2F, 0x2E, 0x2F, 0x2E, 0x2F, 0x2E, 0x2F, 0x2C, 0x2D}},
                      {{0x4B, 0x05, 0x1F}}},
        // The closing sequence from Shift-DR: clocks (1,1), (1,0) with TMS at
        // the pin level go as TDI bits, (0,0) as a TMS bit; output enable is
        // off at the end, so TCK, TDI and TMS become inputs (direction 0x00).
        // The next upload's first clock drives them again (0x0B) first.
        TranslateCase{"OutputEnableOffLetsGoOfThePins",
                      {{0x3E, 0x3F, 0x2E, 0x2F, 0x0C, 0x0D}, {0x2E, 0x2F}},
                      {{0x1B, 0x01, 0x01, 0x4B, 0x00, 0x00, 0x80, 0x08, 0x00}, {0x80, 0x08, 0x0B, 0x4B, 0x00, 0x01}}},
        // No rising edge: levels only, nothing to send.
        TranslateCase{"BitBangsWithoutAnEdge", {{0x2E, 0x3E, 0x0C, 0x2C}}, {{}}},
        // TMS falls without a clock before the shift: the shift's first clock
        // moves the pin (0x4B, TDI 1), the other seven bits of 0xA5 follow.
        TranslateCase{"ShiftAfterALevelChange", {{0x2C, 0x81, 0xA5}}, {{0x4B, 0x00, 0x80, 0x1B, 0x06, 0x52}}},
        // A command cut by the write boundary: each write's bytes go with it.
        TranslateCase{"CommandAcrossWrites",
                      {{0x2C, 0x2D, 0x83, 0x01}, {0x02, 0x03}},
                      {{0x4B, 0x00, 0x00, 0x19, 0x00, 0x00, 0x01}, {0x19, 0x01, 0x00, 0x02, 0x03}}},
        // Plain and packed shifts in one write form one run.
        TranslateCase{"PlainAndPackedJoin",
                      {{0x2C, 0x2D, 0x81, 0x11, 0x82, 0x22, 0x33, 0x81, 0x44}},
                      {{0x4B, 0x00, 0x00, 0x19, 0x03, 0x00, 0x11, 0x22, 0x33, 0x44}}}),
    [](const testing::TestParamInfo<TranslateCase>& info) { return info.param.name; });

// The backend over a recording wire; `budget` wire bytes after the set-up.
struct Wired {
    explicit Wired(std::size_t budget = std::numeric_limits<std::size_t>::max(), mpsse::Setup setup = {}) {
        wire->sessionBudget = budget == std::numeric_limits<std::size_t>::max() ? budget : kSetupBytes + budget;
        wire->sessionNotice = "took the second cable";
        session = makeMpsseBackend(wire, setup)->open("Some Cable", detail);
    }
    std::shared_ptr<RecordingBackend> wire = std::make_shared<RecordingBackend>();
    std::string detail;
    std::unique_ptr<CableSession> session;
};

TEST(MpsseBackend, SendsTheSetUpFirstThenOneWritePerWrite) {
    mpsse::Setup setup;
    setup.divisor = 0x1234;
    setup.highValue = 0x40;
    setup.highDirection = 0x60;
    Wired w(std::numeric_limits<std::size_t>::max(), setup);
    ASSERT_NE(w.session, nullptr) << w.detail;
    EXPECT_EQ(w.wire->lastDescription, "Some Cable");
    EXPECT_EQ(w.session->notice(), "took the second cable");
    JtagResetToIdle(w.session.get());
    // Divide-by-5, adaptive and three-phase clocking and loopback off; divisor
    // LSB first; ADBUS TMS high, TCK/TDI/TMS out; ACBUS as asked.
    const std::vector<Bytes> expected = {
        {0x8A, 0x97, 0x8D, 0x85, 0x86, 0x34, 0x12, 0x80, 0x08, 0x0B, 0x82, 0x40, 0x60}, {0x4B, 0x05, 0x1F}};
    EXPECT_EQ(w.wire->lastSession->writes(), expected);
}

TEST(MpsseBackend, OpenFailsWithAPlainReason) {
    {
        Wired w(0);
        w.wire->sessionBudget = kSetupBytes - 1;
        w.session = makeMpsseBackend(w.wire, {})->open("Some Cable", w.detail);
        EXPECT_EQ(w.session, nullptr);
        EXPECT_EQ(w.detail, "the cable did not take its set-up commands");
    }
    {
        Wired w;
        w.wire->failWith = "permission denied";
        w.session = makeMpsseBackend(w.wire, {})->open("Some Cable", w.detail);
        EXPECT_EQ(w.session, nullptr);
        EXPECT_EQ(w.detail, "permission denied");
    }
}

struct CountCase {
    const char* name;
    Bytes write;
    std::size_t wireTakes;  // of the translation
    std::size_t expected;   // blaster bytes reported written
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

// Reset (12 bytes: 4B 05 1F), two plain shifts (4 bytes: 19 01 00 11 22), a
// TMS 1 clock (2 bytes: 4B 00 01), a level-only byte: 19 bytes, 11 sent.
const Bytes kMixed = {0x2E, 0x2F, 0x2E, 0x2F, 0x2E, 0x2F, 0x2E, 0x2F, 0x2E, 0x2F, 0x2C, 0x2D,
                      0x81, 0x11, 0x81, 0x22, 0x2E, 0x2F, 0x2E};
// A clock (4B 00 00), a packed command of three (19 02 00 01 02 03).
const Bytes kPacked = {0x2C, 0x2D, 0x83, 0x01, 0x02, 0x03};
// A clock, then 65,537 plain shifts: 3 + (3 + 65,536) + (3 + 1) bytes.
const Bytes kLong = concat({{0x2C, 0x2D}, plainShifts(patternBytes(kBlock + 1, 3))});
// The first clock of 0xA5 (4B 00 80) and its other seven (1B 06 52).
const Bytes kSplitByte = {0x2C, 0x81, 0xA5};

class MpsseBackendCount : public testing::TestWithParam<CountCase> {};

TEST_P(MpsseBackendCount, CountsTheBytesWhoseCommandsWereTaken) {
    const CountCase& c = GetParam();
    Wired w(c.wireTakes);
    ASSERT_NE(w.session, nullptr) << w.detail;
    EXPECT_EQ(w.session->write(c.write), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    , MpsseBackendCount,
    testing::Values(CountCase{"Nothing", kMixed, 0, 0}, CountCase{"InsideTheFirstCommand", kMixed, 2, 0},
                    CountCase{"TheReset", kMixed, 3, 12}, CountCase{"InsideTheRun", kMixed, 7, 12},
                    CountCase{"TheRun", kMixed, 8, 16}, CountCase{"InsideTheLastClock", kMixed, 10, 16},
                    CountCase{"All", kMixed, 11, 19}, CountCase{"PackedClock", kPacked, 3, 2},
                    CountCase{"PackedInsideTheRun", kPacked, 8, 2}, CountCase{"PackedAll", kPacked, 9, 6},
                    CountCase{"LongBeforeTheFirstRunEnds", kLong, 65541, 2},
                    CountCase{"LongFirstRun", kLong, 65542, 2 + 2 * kBlock},
                    CountCase{"LongInsideTheSecondRun", kLong, 65545, 2 + 2 * kBlock},
                    CountCase{"LongAll", kLong, 65546, kLong.size()}, CountCase{"SplitByteFirstBit", kSplitByte, 3, 1},
                    CountCase{"SplitByteInsideTheRest", kSplitByte, 5, 1}, CountCase{"SplitByteAll", kSplitByte, 6, 3}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

// A ROM block goes out as one 0x19 command holding it, in both forms; a wire
// that stops inside it makes the upload say "write err".
TEST(MpsseBackendUpload, RomBlockIsOneCommandAndAShortWireIsAWriteError) {
    const ScratchDir dir;
    const Bytes rom = patternBytes(kBlock, 9);
    for (WireForm form : {WireForm::Plain, WireForm::Packed}) {
        SCOPED_TRACE(form == WireForm::Plain ? "plain" : "packed");
        Wired w;
        FakeUploadHost host(w.session.get());
        host.path = dir.write("game.sfc", {0});
        host.form = form;
        host.rom = rom;
        host.staged = static_cast<std::int32_t>(kBlock);
        RomUploadThread(host);
        EXPECT_TRUE(host.messages().empty());
        const std::vector<Bytes> writes = w.wire->lastSession->writes();
        // The set-up, eight preamble writes, four header bytes, then the block.
        ASSERT_GT(writes.size(), 13u);
        EXPECT_EQ(writes[13], concat({{0x19, 0xFF, 0xFF}, rom}));

        const std::size_t before = [&] {
            std::size_t sum = 0;
            for (std::size_t i = 1; i < 13; ++i) sum += writes[i].size();
            return sum;
        }();
        Wired cut(before + 1000);
        FakeUploadHost cutHost(cut.session.get());
        cutHost.path = host.path;
        cutHost.form = form;
        cutHost.rom = rom;
        cutHost.staged = host.staged;
        RomUploadThread(cutHost);
        ASSERT_EQ(cutHost.messages().size(), 1u);
        EXPECT_EQ(cutHost.messages()[0].text, kWriteErrText);
    }
}

// Random cable bytes in random writes: the reference reading of the set-up
// and the translations clocks what the simulated board clocks.
TEST(MpsseTranslatorRoundTrip, RandomStreamsClockLikeTheBoard) {
    std::uint32_t state = 777;
    auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 16; };
    for (int round = 0; round < 100; ++round) {
        Bytes stream;
        while (stream.size() < 600) {
            const unsigned kind = next() % 10;
            if (kind < 6) {
                stream.push_back(static_cast<std::uint8_t>(0x0C | (next() & 0x33)));  // TCK, TMS, TDI, output enable
            } else if (kind < 8) {
                stream.insert(stream.end(), {0x81, static_cast<std::uint8_t>(next())});
            } else {
                const unsigned n = 1 + next() % 6;
                stream.push_back(static_cast<std::uint8_t>(0x80 | n));
                for (unsigned k = 0; k < n; ++k) stream.push_back(static_cast<std::uint8_t>(next()));
            }
        }
        SimBoard board;
        std::vector<RefClock> expected;
        board.observeClocks([&](const TapClock& c) { expected.push_back({c.tms, c.tdi}); });
        board.feed(stream);

        const mpsse::Setup setup;
        Bytes mpsseBytes = mpsse::setupBytes(setup);
        MpsseTranslator translator(setup);
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t size = std::min<std::size_t>(1 + next() % 40, stream.size() - at);
            const auto out = translator.translate(std::span(stream).subspan(at, size));
            mpsseBytes.insert(mpsseBytes.end(), out.begin(), out.end());
            at += size;
        }
        // The pin starts low here: only the set-up's low byte makes it high.
        const RefResult ref = interpretMpsse(mpsseBytes, false);
        ASSERT_EQ(ref.error, "") << "round " << round;
        ASSERT_EQ(ref.clocks, expected) << "round " << round;
        ASSERT_LE(ref.longestTmsRun, 6) << "round " << round;
    }
}

}  // namespace
