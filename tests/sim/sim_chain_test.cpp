// The simulated board's chain of devices and its answers to TDO reads. The
// TDO bits expected are written out by hand from the IDCODEs, least
// significant bit first, nibble by nibble (0xD = 1101 reads 1,0,1,1).

#include "board_session.h"
#include "chain_wire.h"
#include "evp_sha256.h"
#include "sim_board.h"
#include "sim_cable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// 0x020F30DD (DE0-Nano's EP4CE22), 0x02D020DD (DE10-Nano's 5CSEBA6),
// 0x4BA00477 (ARM's JTAG-DP), 0x0362D093 (XC7A35T).
constexpr char kEp4ce22[] = "1011 1011 0000 1100 1111 0000 0100 0000";
constexpr char kCyclone5[] = "1011 1011 0000 0100 0000 1011 0100 0000";
constexpr char kArmDp[] = "1110 1110 0010 0000 0000 0101 1101 0010";
constexpr char kArtix7[] = "1100 1001 0000 1011 0100 0110 1100 0000";
constexpr char kDe10Nano[] = "02D020DD/10,4BA00477/4";  // the FPGA nearest TDO, the HPS debug port nearest TDI

SimChainSetup chainOf(std::string_view devices) {
    std::string error;
    const auto parsed = parseSimDevices(devices, error);
    EXPECT_TRUE(parsed.has_value()) << error;
    SimChainSetup chain;
    if (parsed) chain.devices = *parsed;
    return chain;
}

Bytes feedAndTake(SimBoard& board, const Bytes& wire) {
    board.feed(wire);
    Bytes replies(board.pendingReplies() + 8);
    replies.resize(board.takeReplies(replies));
    return replies;
}

TEST(SimChainRead, IdcodesComeOutNearestTdoFirst) {
    struct Case {
        const char* devices;
        std::string expected;  // TDO after Test-Logic-Reset, ones shifted in
    };
    const Case cases[] = {
        {"020F30DD/10", std::string(kEp4ce22) + "1111"},
        {kDe10Nano, std::string(kCyclone5) + kArmDp + "1111"},
        {"0x4BA00477/4,020F30DD/10,0362D093/6", std::string(kArmDp) + kEp4ce22 + kArtix7 + "1111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devices);
        SimBoard board(SimWire::Blaster, chainOf(c.devices));
        const Bytes expected = bitsOf(c.expected);
        BitWire wire;
        wire.resetToShiftDr();
        wire.readBits(expected.size(), true);
        EXPECT_EQ(feedAndTake(board, wire.bytes), expected);
    }
}

// All ones into every instruction register: each device is one BYPASS bit
// capturing 0, so TDO gives one 0 per device, then TDI again.
TEST(SimChainRead, BypassedDevicesDelayTdiByOneBitEach) {
    struct Case {
        const char* devices;
        unsigned irBits;
        const char* expected;  // for TDI 1101 0011
    };
    const Case cases[] = {
        {"020F30DD/10", 10, "0 1101 0011"},
        {kDe10Nano, 14, "00 1101 0011"},
        {"4BA00477/4,020F30DD/10,0362D093/6", 20, "000 1101 0011"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devices);
        SimBoard board(SimWire::Blaster, chainOf(c.devices));
        BitWire wire;
        wire.resetToShiftIr();
        wire.scan(std::vector<bool>(c.irBits, true));
        wire.tms("1100");  // Update-IR, Select-DR-Scan, Capture-DR, Shift-DR
        const Bytes tdi = bitsOf("1101 0011 000");
        for (std::size_t k = 0; k < bitsOf(c.expected).size(); ++k) wire.clock(false, tdi[k] != 0, true);
        EXPECT_EQ(feedAndTake(board, wire.bytes), bitsOf(c.expected));
    }
}

TEST(SimChainRead, InstructionRegistersCaptureZeroOneAtTheLowEnd) {
    SimBoard board(SimWire::Blaster, chainOf(kDe10Nano));
    BitWire wire;
    wire.resetToShiftIr();
    wire.readBits(16, true);
    // The FPGA's ten bits, then the debug port's four, then TDI's ones.
    EXPECT_EQ(feedAndTake(board, wire.bytes), bitsOf("1000000000 1000 11"));
}

TEST(SimChainRead, OutsideTheShiftStatesTdoIsPulledUp) {
    SimBoard board;
    BitWire wire;
    wire.tms("11111");
    wire.clock(false, false, true);  // in Test-Logic-Reset
    wire.tms("100");                 // Select-DR-Scan, Capture-DR, Shift-DR
    wire.readBits(8, false);         // the IDCODE's low byte
    wire.clock(true, false, true);   // its bit 8, a 0, leaving Shift-DR
    wire.clock(false, false, true);  // in Exit1-DR: bit 9 (a 0) waits, TDO is pulled up
    EXPECT_EQ(feedAndTake(board, wire.bytes), bitsOf("1 1011 1011 0 1"));
}

// Asked in the byte that raises TCK, TDO is the bit that edge shifts out.
TEST(SimChainRead, ReadInTheRisingByteGivesTheBitItShiftsOut) {
    SimBoard board;
    BitWire wire;
    wire.resetToShiftDr();
    wire.append({0x2C, 0x6D, 0x2C, 0x6D, 0x2C, 0x6D});  // TMS 0, TDI 0, TCK rising with bit 6
    EXPECT_EQ(feedAndTake(board, wire.bytes), bitsOf("101"));
}

TEST(SimChainRead, BoardThatIsOffReadsAllOnesAndNeverMoves) {
    SimChainSetup chain;
    chain.off = true;
    SimBoard board(SimWire::Blaster, chain);
    BitWire wire;
    wire.resetToShiftDr();
    wire.readBits(40, false);
    wire.append({0xC2, 0x00, 0x00});
    Bytes expected(40, 1);
    expected.push_back(0xFF);  // the byte shift's answer
    expected.push_back(0xFF);
    EXPECT_EQ(feedAndTake(board, wire.bytes), expected);
    const SimReport report = board.report();
    EXPECT_EQ(report.tapState, TapState::TestLogicReset);
    EXPECT_EQ(report.faults.size(), 0u) << formatSimReport(report);
    EXPECT_EQ(formatSimReport(report).rfind("board: off", 0), 0u) << formatSimReport(report);
}

// A byte shift with bit 6 set answers a byte per data byte: TDO sampled
// before each of its eight clocks, LSB first.
TEST(SimChainRead, ByteShiftsAnswerTheirTdoBits) {
    SimBoard board;
    BitWire wire;
    wire.resetToShiftDr();
    wire.append({0xC4, 0x5A, 0xFF, 0xFF, 0xFF, 0xC1, 0x00, 0x81, 0x00, 0xC1, 0x00});
    // The IDCODE 0x020F30DD byte by byte; then the 0x5A shifted in behind
    // it; the byte sent without bit 6 is not answered, the next one gives the
    // first of the ones.
    EXPECT_EQ(feedAndTake(board, wire.bytes), (Bytes{0xDD, 0x30, 0x0F, 0x02, 0x5A, 0xFF}));
    EXPECT_TRUE(board.report().faults.empty()) << formatSimReport(board.report());
}

TEST(SimChainRead, RepliesAreTakenOnceInOrderAndInPieces) {
    SimBoard board;
    BitWire wire;
    wire.resetToShiftDr();
    wire.readBits(8, false);
    board.feed(wire.bytes);
    Bytes first(3);
    ASSERT_EQ(board.takeReplies(first), 3u);
    EXPECT_EQ(first, (Bytes{1, 0, 1}));
    Bytes rest(10);
    ASSERT_EQ(board.takeReplies(rest), 5u);
    EXPECT_EQ(Bytes(rest.begin(), rest.begin() + 5), (Bytes{1, 1, 0, 1, 1}));
    EXPECT_EQ(board.takeReplies(rest), 0u);
}

// MPSSE: 0x39 answers a byte per byte, 0x3B and 0x6B one byte with the
// bits at the top (the first at bit 8 - n), 0x81 the low byte with TDO in
// bit 2; 0x87 answers nothing.
TEST(SimChainRead, MpsseReadsAnswerAsTheChipDoes) {
    SimBoard board(SimWire::Mpsse);
    Bytes wire = mpsse::setupBytes(mpsse::Setup{});
    const Bytes commands = {
        0x4B, 0x04, 0x1F,                    // TMS 1,1,1,1,1: Test-Logic-Reset
        0x4B, 0x03, 0x02,                    // TMS 0,1,0,0: Shift-DR
        0x81,                                // TDO is the IDCODE's bit 0, a 1
        0x39, 0x03, 0x00, 0x06, 0x00, 0x00, 0x00,  // the IDCODE out, 0x00000006 in
        0x81,                                // TDO is 0x06's bit 0: 0
        0x87,
        0x3B, 0x01, 0x00,                    // two bits: 0 then 1
        0x6B, 0x00, 0x01,                    // TMS 1 to Exit1-DR, reading 0x06's bit 2: 1
        0x81,                                // Exit1-DR: pulled up
    };
    wire.insert(wire.end(), commands.begin(), commands.end());
    // Setup drives TMS high: 0x08 is the low byte set.
    EXPECT_EQ(feedAndTake(board, wire), (Bytes{0x0C, 0xDD, 0x30, 0x0F, 0x02, 0x08, 0x80, 0x80, 0x0C}));
    EXPECT_EQ(board.tapState(), TapState::Exit1Dr);
    EXPECT_TRUE(board.report().faults.empty()) << formatSimReport(board.report());
}

TEST(SimChainRead, CableSessionReadReturnsWhatIsQueuedAtOnce) {
    SimCableOptions options;
    options.chain = chainOf(kDe10Nano);
    SimCableBackend backend(options);
    std::string detail;
    const auto session = backend.open(kCableDescription, detail);
    ASSERT_NE(session, nullptr) << detail;
    BitWire wire;
    wire.resetToShiftDr();
    wire.append({0xC8, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(session->write(wire.bytes), wire.bytes.size());
    Bytes into(16);
    EXPECT_EQ(session->read(std::span(into).first(3), std::chrono::milliseconds(1000)), 3u);
    EXPECT_EQ(Bytes(into.begin(), into.begin() + 3), (Bytes{0xDD, 0x20, 0xD0}));
    EXPECT_EQ(session->read(into, std::chrono::milliseconds(1000)), 5u);
    EXPECT_EQ(Bytes(into.begin(), into.begin() + 5), (Bytes{0x02, 0x77, 0x04, 0xA0, 0x4B}));
    EXPECT_EQ(session->read(into, std::chrono::milliseconds(1000)), 0u);
}

}  // namespace

namespace {

// A chain and how a scan reaches its target past the others.
struct ChainCase {
    const char* devices;
    unsigned irBefore;  // instruction bits of the devices nearer TDO (shifted first)
    unsigned irAfter;   // of those nearer TDI
    unsigned ahead;     // BYPASS registers between TDI and the target
};

// An instruction scan giving every device but the target all ones.
void selectInstruction(BitWire& wire, const ChainCase& c, std::uint16_t instruction) {
    std::vector<bool> bits(c.irBefore, true);
    const std::vector<bool> target = valueBits(instruction, kInstructionBits);
    bits.insert(bits.end(), target.begin(), target.end());
    bits.insert(bits.end(), c.irAfter, true);
    wire.scan(bits);
    wire.tms("1100");  // Update-IR to Shift-DR
}

// A data scan the target should receive as `bits`. Padded, the BYPASS
// registers' captured zeros stand for its first bits, so those are dropped
// and as many bits go at the end; unpadded, it is sent as it is.
std::vector<bool> sentScan(std::vector<bool> bits, unsigned ahead, bool padded) {
    if (!padded) return bits;
    bits.erase(bits.begin(), bits.begin() + ahead);
    bits.insert(bits.end(), ahead, false);
    return bits;
}

// The whole upload of `image` (header, payload and closing 0x00): the data
// scan's whole bytes go as byte shifts, its last bit leaves Shift-DR.
Bytes chainUpload(const ChainCase& c, const Bytes& image, bool padded) {
    BitWire wire;
    wire.resetToShiftIr();
    selectInstruction(wire, c, kInstructionUser1);
    wire.scan(sentScan(valueBits(0x100, 9), c.ahead, padded));  // the design's 0,0,0,0,0,0,0,0,1
    wire.tms("11100");  // Update-DR, Select-DR-Scan, Select-IR-Scan, Capture-IR, Shift-IR
    selectInstruction(wire, c, kInstructionUser0);
    std::vector<bool> bits;
    for (std::uint8_t byte : image) {
        const std::vector<bool> eight = valueBits(byte, 8);
        bits.insert(bits.end(), eight.begin(), eight.end());
    }
    bits.push_back(true);  // the closing bit
    bits = sentScan(bits, c.ahead, padded);
    Bytes whole(image.size());
    for (std::size_t k = 0; k < 8 * whole.size(); ++k) whole[k / 8] |= static_cast<std::uint8_t>(bits[k] << (k % 8));
    wire.append(shiftRuns(whole));
    wire.clock(true, bits.back());  // Exit1-DR
    wire.clock(true, false);        // Update-DR
    wire.append({0x0C, 0x0D});      // Run-Test/Idle with output enable off
    return wire.bytes;
}

TEST(SimChainUpload, PaddedScansArriveIntactPastBypassedDevices) {
    const ChainCase cases[] = {
        {kDe10Nano, 0, 4, 1},
        {"4BA00477/4,020F30DD/10,0362D093/6,4BA00477/4", 4, 10, 2},
    };
    const Bytes payload = patternBytes(65536, 7);
    Bytes image = {0x00, 0x00, 0x00, 0x01};
    image.insert(image.end(), payload.begin(), payload.end());
    image.push_back(0x00);
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.devices);
        SimBoard board(SimWire::Blaster, chainOf(c.devices));
        board.feed(chainUpload(c, image, true));
        const SimReport report = board.report();
        EXPECT_TRUE(report.user1AsExpected()) << formatSimReport(report);
        EXPECT_EQ(report.image, SimImage::Rom);
        EXPECT_EQ(report.receivedBytes, payload.size());
        EXPECT_EQ(report.sha256, Sha256::hex(Sha256::of(payload)));
        EXPECT_TRUE(report.closed()) << formatSimReport(report);
        EXPECT_TRUE(report.faults.empty()) << formatSimReport(report);

        SimBoard unpadded(SimWire::Blaster, chainOf(c.devices));
        unpadded.feed(chainUpload(c, image, false));
        const SimReport wrong = unpadded.report();
        EXPECT_FALSE(wrong.user1AsExpected());
        EXPECT_NE(wrong.header, (Bytes{0x00, 0x00, 0x00, 0x01}));
        EXPECT_NE(wrong.sha256, Sha256::hex(Sha256::of(payload)));
    }
}

TEST(SimChainReport, EachDeviceShowsTheInstructionsItHeld) {
    const ChainCase de10{kDe10Nano, 0, 4, 1};
    SimBoard board(SimWire::Blaster, chainOf(kDe10Nano));
    board.feed(chainUpload(de10, Bytes{0xFF, 0x00}, true));
    const std::string text = formatSimReport(board.report());
    EXPECT_NE(text.find("instruction: 0x00C\n"
                        "device 1: 0x02D020DD, 10-bit IR, target, held USER1, USER0\n"
                        "device 2: 0x4BA00477, 4-bit IR, held BYPASS\n"),
              std::string::npos)
        << text;

    SimBoard single;
    single.feed(chainUpload(ChainCase{"020F30DD/10", 0, 0, 0}, Bytes{0xFF, 0x00}, true));
    EXPECT_EQ(formatSimReport(single.report()).find("device"), std::string::npos);
}

}  // namespace
