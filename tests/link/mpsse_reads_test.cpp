// Reading TDO through an MPSSE cable: the read requests of the USB-Blaster
// stream translated by hand, the MPSSE answers turned back into the
// blaster's, and the session reading them off the wire, answers split
// across reads included.

#include "mpsse_answers.h"
#include "mpsse_backend.h"
#include "mpsse_translator.h"
#include "translation_cases.h"

#include "recording_cable.h"
#include "sim_board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace {

class MpsseReadTranslation : public testing::TestWithParam<TranslateCase> {};

TEST_P(MpsseReadTranslation, TranslatesEachWrite) { expectTranslations(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    , MpsseReadTranslation,
    testing::Values(
        // A TMS 0 clock takes the pin low (4B 00 00); the two bytes are then
        // clocked out and in by one 0x39, and 0x87 sends the answer.
        TranslateCase{"ByteShiftReadBack",
                          {{0x2C, 0x2D, 0x2C, 0xC2, 0xA5, 0x3C}},
                          {{0x4B, 0x00, 0x00, 0x39, 0x01, 0x00, 0xA5, 0x3C, 0x87}}},
        // TMS fell without a clock: the first clock moves the pin and is read
        // alone (6B, TDI = bit 0 of 0xA5 in bit 7), the other seven bits are
        // read together (3B 06, 0xA5 >> 1).
        TranslateCase{"ReadShiftThatMovesTms", {{0x2C, 0xC1, 0xA5}}, {{0x6B, 0x00, 0x80, 0x3B, 0x06, 0x52, 0x87}}},
        // A rising edge with TMS 0 against the pin's 1: a TMS bit read.
        TranslateCase{"EdgeReadMovingTms", {{0x2C, 0x6D}}, {{0x6B, 0x00, 0x00, 0x87}}},
        // A TMS 1 clock (4B 00 01), then a read edge with TMS 1, TDI 1: TMS
        // stays, so one TDI bit read (3B 00 01); the falling edge that reads
        // has no clock: the pins are read (0x81).
        TranslateCase{"EdgeReadKeepingTmsThenPinRead",
                          {{0x2E, 0x2F, 0x2E, 0x7F, 0x6E}},
                          {{0x4B, 0x00, 0x01, 0x3B, 0x00, 0x01, 0x81, 0x87}}},
        TranslateCase{"PinReadWithoutAnEdge", {{0x6C}}, {{0x81, 0x87}}},
        // A plain shift, a read shift, a plain shift: three runs, each its kind.
        TranslateCase{"WriteAndReadRunsAlternate",
                          {{0x2C, 0x2D, 0x2C, 0x81, 0x11, 0xC1, 0x22, 0x81, 0x33}},
                          {{0x4B, 0x00, 0x00, 0x19, 0x00, 0x00, 0x11, 0x39, 0x00, 0x00, 0x22, 0x19, 0x00, 0x00, 0x33,
                            0x87}}},
        // A read command cut by the write boundary: each write reads its part
        // and asks for it at once; a write without reads has no 0x87.
        TranslateCase{"ReadCommandAcrossWrites",
                          {{0x2C, 0x2D, 0x2C, 0xC3, 0x01}, {0x02, 0x03}, {0x81, 0x04}},
                          {{0x4B, 0x00, 0x00, 0x39, 0x00, 0x00, 0x01, 0x87},
                           {0x39, 0x01, 0x00, 0x02, 0x03, 0x87},
                           {0x19, 0x00, 0x00, 0x04}}}),
    [](const testing::TestParamInfo<TranslateCase>& info) { return info.param.name; });

// Each form's answer bytes, with the bits that do not carry TDO set the
// other way, so that a conversion looking at the wrong bit shows.
TEST(AnswerQueue, TurnsEachFormIntoTheBlasterAnswer) {
    AnswerQueue queue;
    queue.expect(AnswerForm::Bytes, 2);
    queue.expect(AnswerForm::TopBit, 1);
    queue.expect(AnswerForm::TopBit, 1);
    queue.expect(AnswerForm::PinTdo, 1);
    queue.expect(AnswerForm::PinTdo, 1);
    queue.expect(AnswerForm::Joined, 1);
    EXPECT_EQ(queue.owed(), 7u);
    EXPECT_EQ(queue.wireBytesFor(7), 8u);
    EXPECT_EQ(queue.wireBytesFor(100), 8u);
    EXPECT_EQ(queue.wireBytesFor(3), 3u);
    // 0x39: as they are. One-bit reads: bit 7 (0x80 -> 1, 0x7F -> 0). Pins:
    // bit 2 (0x04 -> 1, 0xFB -> 0). Joined: bit 7 of the first (1) into bit
    // 0, bits 1..7 of the second (0xA4 of 0xA4).
    const Bytes wire = {0xA5, 0x3C, 0x80, 0x7F, 0x04, 0xFB, 0x80, 0xA4};
    Bytes blaster(7, 0xEE);
    EXPECT_EQ(queue.convert(wire, blaster), 7u);
    EXPECT_EQ(blaster, (Bytes{0xA5, 0x3C, 0x01, 0x00, 0x01, 0x00, 0xA5}));
    EXPECT_EQ(queue.owed(), 0u);
}

// The same answers arriving in two pieces cut at every place, the Joined
// pair included: the blaster bytes come out the same, in order.
TEST(AnswerQueue, KeepsWhatAPartialAnswerLeft) {
    const Bytes wire = {0x11, 0x22, 0x00, 0x52, 0x80, 0x33};
    const Bytes expected = {0x11, 0x22, 0x52, 0x01, 0x33};
    for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
        SCOPED_TRACE(cut);
        AnswerQueue queue;
        queue.expect(AnswerForm::Bytes, 2);
        queue.expect(AnswerForm::Joined, 1);
        queue.expect(AnswerForm::TopBit, 1);
        queue.expect(AnswerForm::Bytes, 1);
        Bytes blaster(5, 0xEE);
        const std::size_t first = queue.convert(std::span(wire).first(cut), blaster);
        EXPECT_EQ(queue.owed(), 5 - first);
        EXPECT_EQ(queue.wireBytesFor(5), wire.size() - cut);
        const std::size_t second = queue.convert(std::span(wire).subspan(cut), std::span(blaster).subspan(first));
        EXPECT_EQ(first + second, 5u);
        EXPECT_EQ(blaster, expected);
    }
}

// A wire that answers what it is given to answer, at most `perRead` bytes a
// read, and keeps the sizes it was asked for.
class AnsweringSession : public RecordingSession {
public:
    std::deque<std::uint8_t> answers;
    std::size_t perRead = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> asked;

    std::size_t read(std::span<std::uint8_t> into, std::chrono::milliseconds) override {
        asked.push_back(into.size());
        const std::size_t count = std::min({into.size(), answers.size(), perRead});
        std::copy_n(answers.begin(), count, into.begin());
        answers.erase(answers.begin(), answers.begin() + static_cast<std::ptrdiff_t>(count));
        return count;
    }
};

class AnsweringBackend : public CableBackend {
public:
    AnsweringSession* last = nullptr;
    std::unique_ptr<CableSession> open(std::string_view, std::string&) override {
        auto session = std::make_unique<AnsweringSession>();
        last = session.get();
        return session;
    }
};

struct ReadingWire {
    ReadingWire() { session = makeMpsseBackend(wire, {})->open("Some Cable", detail); }
    std::shared_ptr<AnsweringBackend> wire = std::make_shared<AnsweringBackend>();
    std::string detail;
    std::unique_ptr<CableSession> session;
};

constexpr std::chrono::milliseconds kTimeout{50};

// A TMS 0 clock, a 4-byte read shift and an edge read: the wire answers 4
// bytes and a one-bit byte (bit 7). Read 3, then 3: the second read gets the
// last shifted byte and the bit, and asks the wire for just those.
TEST(MpsseSessionRead, ConvertsTheAnswersInOrderAcrossReads) {
    ReadingWire w;
    ASSERT_NE(w.session, nullptr) << w.detail;
    const Bytes stream = {0x2C, 0x2D, 0x2C, 0xC4, 0x01, 0x02, 0x03, 0x04, 0x6D};
    ASSERT_EQ(w.session->write(stream), stream.size());
    w.wire->last->answers = {0x93, 0x00, 0x60, 0x01, 0x80};
    Bytes first(3);
    EXPECT_EQ(w.session->read(first, kTimeout), 3u);
    EXPECT_EQ(first, (Bytes{0x93, 0x00, 0x60}));
    Bytes second(3, 0xEE);
    EXPECT_EQ(w.session->read(second, kTimeout), 2u);  // only two were asked for
    EXPECT_EQ(second, (Bytes{0x01, 0x01, 0xEE}));
    EXPECT_EQ(w.wire->last->asked, (std::vector<std::size_t>{3, 2}));
    // Nothing owed: no wire read at all.
    EXPECT_EQ(w.session->read(second, kTimeout), 0u);
    EXPECT_EQ(w.wire->last->asked.size(), 2u);
}

// The wire hands over one byte a read: the first read comes back short, a
// Joined answer half there; the next read completes it.
TEST(MpsseSessionRead, AShortWireReadIsAShortCountAndTheRestComesNext) {
    ReadingWire w;
    ASSERT_NE(w.session, nullptr) << w.detail;
    const Bytes stream = {0x2C, 0xC1, 0xA5};  // one Joined answer: 6B then 3B 06
    ASSERT_EQ(w.session->write(stream), stream.size());
    AnsweringSession& wire = *w.wire->last;
    wire.answers = {0x80, 0xA4};
    wire.perRead = 1;
    Bytes into(1, 0xEE);
    EXPECT_EQ(w.session->read(into, kTimeout), 0u);
    EXPECT_EQ(w.session->read(into, kTimeout), 1u);
    EXPECT_EQ(into, Bytes{0xA5});
    EXPECT_EQ(wire.asked, (std::vector<std::size_t>{2, 1}));
}

// A wire write cut inside the read command: its answer is not expected.
TEST(MpsseSessionRead, AnswersOfCommandsNotSentAreNotAwaited) {
    ReadingWire w;
    ASSERT_NE(w.session, nullptr) << w.detail;
    AnsweringSession& wire = *w.wire->last;
    wire.acceptBudget = 4;  // 4B 00 00, then one byte of 6B 00 00
    const Bytes stream = {0x2C, 0x2D, 0x2C, 0x6D};
    EXPECT_EQ(w.session->write(stream), 2u);  // up to the clock the 0x4B carries
    wire.answers = {0x80};
    Bytes into(1);
    EXPECT_EQ(w.session->read(into, kTimeout), 0u);
    EXPECT_TRUE(wire.asked.empty());
}

// Random streams with read requests of every form, in random writes, on a
// chain of two devices: the simulated board on the USB-Blaster answers what
// it answers; the same board on MPSSE, fed the translation, answers bytes
// that convert back into exactly those.
TEST(MpsseReadRoundTrip, ConvertedAnswersEqualTheBlasterBoards) {
    SimChainSetup chain;
    chain.devices = {{0x4BA00477, 4}, {0x020F30DD, 10}};
    std::uint32_t state = 4242;
    auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 16; };
    for (int round = 0; round < 100; ++round) {
        Bytes stream;
        while (stream.size() < 600) {
            const unsigned kind = next() % 10;
            if (kind < 6) {  // TCK, TMS, TDI, output enable, a read now and then
                stream.push_back(static_cast<std::uint8_t>(0x2C | (next() & 0x13) | (next() % 3 == 0 ? 0x40 : 0)));
            } else if (kind < 7) {
                stream.insert(stream.end(), {0x81, static_cast<std::uint8_t>(next())});
            } else {
                const unsigned n = 1 + next() % 6;
                stream.push_back(static_cast<std::uint8_t>((next() % 4 == 0 ? 0x80 : 0xC0) | n));
                for (unsigned k = 0; k < n; ++k) stream.push_back(static_cast<std::uint8_t>(next()));
            }
        }
        SimBoard blasterBoard(SimWire::Blaster, chain);
        blasterBoard.feed(stream);
        Bytes expected(blasterBoard.pendingReplies());
        blasterBoard.takeReplies(expected);

        const mpsse::Setup setup;
        SimBoard mpsseBoard(SimWire::Mpsse, chain);
        mpsseBoard.feed(mpsse::setupBytes(setup));
        MpsseTranslator translator(setup);
        AnswerQueue answers;
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t size = std::min<std::size_t>(1 + next() % 40, stream.size() - at);
            const auto out = translator.translate(std::span(stream).subspan(at, size));
            mpsseBoard.feed(out);
            for (const MpsseAnswer& a : translator.answersSent(out.size())) answers.expect(a.form, a.count);
            at += size;
        }
        ASSERT_EQ(answers.owed(), expected.size()) << "round " << round;
        Bytes wire(mpsseBoard.pendingReplies());
        mpsseBoard.takeReplies(wire);
        ASSERT_EQ(wire.size(), answers.wireBytesFor(expected.size())) << "round " << round;
        Bytes got(expected.size());
        ASSERT_EQ(answers.convert(wire, got), expected.size()) << "round " << round;
        ASSERT_EQ(got, expected) << "round " << round;
    }
}

}  // namespace
