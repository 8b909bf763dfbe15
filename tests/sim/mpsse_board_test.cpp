// The board on an MPSSE cable: an upload's TAP walk as MPSSE commands gives
// the same report as the USB-Blaster stream, and each MPSSE fault is flagged
// at the byte that showed it.

#include "board_session.h"
#include "evp_sha256.h"
#include "mpsse_upload.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

SimReport mpsseReport(const Bytes& wire, std::size_t piece, bool watched) {
    SimBoard board(SimWire::Mpsse);
    if (watched) board.observeClocks([](const TapClock&) {});
    for (std::size_t at = 0; at < wire.size(); at += piece) {
        board.feed(std::span(wire).subspan(at, std::min(piece, wire.size() - at)));
    }
    return board.report();
}

TEST(MpsseBoard, UploadReportsAsTheUsbBlasterStreamDoes) {
    struct Case {
        const char* name;
        Bytes header;
        std::size_t payloadSize;
    };
    const Case cases[] = {
        {"SPC", {0xFF, 0x00}, 65920},
        {"ROM of two blocks", {0x00, 0x00, 0x00, 0x02}, 2 * 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes payload = patternBytes(c.payloadSize, 7);
        BoardSession classic;
        runPreamble(classic);
        sendPairs(classic, c.header);
        sendPairs(classic, payload);
        sendPairs(classic, Bytes{0x00});
        JtagShiftDrToIdle(classic.handle());
        const SimReport expected = classic.board.report();
        ASSERT_TRUE(expected.closed());
        ASSERT_EQ(expected.sha256, Sha256::hex(Sha256::of(payload)));

        const Bytes wire = mpsse_upload::upload(c.header, payload);
        for (const std::size_t piece : {wire.size(), std::size_t{7}, std::size_t{65539}}) {
            for (const bool watched : {false, true}) {
                SCOPED_TRACE("pieces of " + std::to_string(piece) + (watched ? ", watched" : ""));
                const SimReport report = mpsseReport(wire, piece, watched);
                EXPECT_TRUE(report.closed()) << formatSimReport(report);
                EXPECT_TRUE(report.faults.empty()) << formatSimReport(report);
                EXPECT_EQ(report.image, expected.image);
                EXPECT_EQ(report.sha256, expected.sha256);
                EXPECT_EQ(report.receivedBytes, c.payloadSize);
                EXPECT_EQ(report.scanBits, expected.scanBits);
                EXPECT_TRUE(report.user1AsExpected());
                EXPECT_EQ(report.tapState, TapState::RunTestIdle);
                EXPECT_EQ(report.instruction, kInstructionUser0);
                EXPECT_EQ(report.wireBytes, wire.size());
            }
        }
    }
}

TEST(MpsseBoard, EachMpsseFaultIsFlaggedWhereItShows) {
    struct Case {
        const char* name;
        bool afterPreamble;  // else straight from power-up
        Bytes bytes;
        std::size_t at;  // index in `bytes` of the first offending byte
        SimFault fault;
        std::uint64_t count;
    };
    const Case cases[] = {
        {"unknown opcode", true, {0x87, 0xAA, 0x87, 0xAB}, 1, SimFault::UnknownOpcode, 2},
        {"seven TMS bits", true, {0x4B, 0x05, 0x00, 0x4B, 0x06, 0x00}, 3, SimFault::LongTmsCommand, 1},
        {"bits before any set-up", false, {0x1B, 0x00, 0x00}, 0, SimFault::ClockBeforeOutputs, 1},
        {"TMS after TCK became an input", true, {0x80, 0x08, 0x0A, 0x4B, 0x00, 0x00}, 3,
         SimFault::ClockBeforeOutputs, 1},
        // TMS 1,1,0 leaves Shift-DR for Run-Test/Idle; both data bytes are faults.
        {"bytes in Run-Test/Idle", true, {0x4B, 0x02, 0x03, 0x19, 0x01, 0x00, 0x11, 0x22}, 6,
         SimFault::ShiftOutsideShiftState, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimBoard board(SimWire::Mpsse);
        const Bytes preamble = c.afterPreamble ? mpsse_upload::preamble() : Bytes{};
        board.feed(preamble);
        ASSERT_TRUE(board.report().faults.empty());
        board.feed(c.bytes);

        const SimReport report = board.report();
        ASSERT_EQ(report.faults.size(), 1u) << formatSimReport(report);
        EXPECT_EQ(report.faults[0].kind, c.fault);
        EXPECT_EQ(report.faults[0].count, c.count);
        EXPECT_EQ(report.faults[0].firstWireOffset, preamble.size() + c.at);
        EXPECT_NE(formatSimReport(report).find(std::string("fault: ") + simFaultText(c.fault)), std::string::npos);
    }
}

// The USB-Blaster stream means nothing to an MPSSE board and the other way
// round: each board takes only its own cable's bytes.
TEST(MpsseBoard, EachWireDecodesOnlyItsOwnProtocol) {
    const Bytes payload = patternBytes(65920, 3);
    const Bytes mpsseWire = mpsse_upload::upload(Bytes{0xFF, 0x00}, payload);
    SimBoard blasterBoard(SimWire::Blaster);
    blasterBoard.feed(mpsseWire);
    EXPECT_FALSE(blasterBoard.report().closed());
    EXPECT_NE(blasterBoard.report().image, SimImage::Spc);

    BoardSession classic;
    runPreamble(classic);
    sendPairs(classic, Bytes{0xFF, 0x00});
    SimBoard mpsseBoard(SimWire::Mpsse);
    mpsseBoard.feed(classic.wire);
    EXPECT_TRUE(mpsseBoard.report().hasFault(SimFault::UnknownOpcode));
    EXPECT_EQ(mpsseBoard.report().image, SimImage::None);
}

}  // namespace
