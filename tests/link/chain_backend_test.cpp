// Streaming past the other devices: the uploads' JTAG sequences go through a
// chain session into a modelled chain, and the target must take exactly the
// scans a lone FPGA would, with every other device in BYPASS. Plans are
// worked out by hand (see chain_scan_test.cpp).

#include "chain_backend.h"
#include "chain_board.h"
#include "jtag.h"
#include "upload.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using chaintest::ChainBoard;
using chaintest::ChainBoardSession;
using chaintest::Part;

constexpr std::uint64_t kUser1 = 0x0E;
constexpr std::uint64_t kUser0 = 0x0C;

std::vector<bool> bitsOf(const std::vector<std::uint8_t>& bytes, bool closing) {
    std::vector<bool> bits;
    for (const std::uint8_t byte : bytes) {
        for (int i = 0; i < 8; ++i) bits.push_back(((byte >> i) & 1) != 0);
    }
    bits.push_back(closing);
    return bits;
}

// The USER1 scan, then USER0 with `payload` and its closing zero byte, as
// the upload workers send them. False when the payload's write came back short.
bool sendUpload(FT_HANDLE handle, const std::vector<std::uint8_t>& payload, WireForm form) {
    JtagResetToIdle(handle);
    JtagIdleToShiftIr(handle);
    JtagShiftIrByte(handle, kUser1);
    JtagShiftIrToShiftDr(handle);
    JtagShiftByte(handle, 0);
    JtagShiftDrToShiftIr(handle);
    JtagShiftIrByte(handle, kUser0);
    JtagShiftIrToShiftDr(handle);
    std::vector<std::uint8_t> wire(wireSize(form, payload.size()));
    if (form == WireForm::Packed) fillPackedWireBuffer(payload, wire);
    else fillWireBuffer(payload, wire);
    std::uint32_t written = 0;
    const bool whole = FT_Write(handle, wire.data(), static_cast<std::uint32_t>(wire.size()), &written) == FT_OK;
    JtagShiftByte(handle, 0);
    JtagShiftDrToIdle(handle);
    return whole;
}

std::vector<std::uint8_t> payloadWithHeader(std::initializer_list<std::uint8_t> header) {
    std::vector<std::uint8_t> payload(header);
    for (int i = 0; i < 300; ++i) payload.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    return payload;
}

const std::vector<std::uint8_t> kRom = payloadWithHeader({0x00, 0x00, 0x00, 0x01});
const std::vector<std::uint8_t> kSpc = payloadWithHeader({0xFF, 0x00});

struct StreamCase {
    const char* name;
    std::vector<Part> parts;  // nearest TDO first
    std::size_t target;
    BypassPlan plan;
    bool spc;
    WireForm form;
    bool refused;
};

class ChainStream : public testing::TestWithParam<StreamCase> {};

TEST_P(ChainStream, TargetTakesTheLoneFpgaScansOrNothingIsSent) {
    const StreamCase& c = GetParam();
    ChainBoard board(c.parts, c.target);
    auto inner = std::make_unique<ChainBoardSession>(board);
    const ChainBoardSession& wire = *inner;
    const std::unique_ptr<CableSession> session = makeChainSession(std::move(inner), c.plan);
    const std::vector<std::uint8_t>& payload = c.spc ? kSpc : kRom;

    const bool whole = sendUpload(session.get(), payload, c.form);

    EXPECT_EQ(board.strayScans(), 0u);
    const std::vector<chaintest::TakenScan>& scans = board.targetScans();
    ASSERT_GE(scans.size(), 1u);
    EXPECT_EQ(scans[0].instruction, kUser1);
    EXPECT_EQ(scans[0].bits, bitsOf({0}, true));
    if (!c.refused) {
        EXPECT_TRUE(whole);
        ASSERT_EQ(scans.size(), 2u);
        EXPECT_EQ(scans[1].instruction, kUser0);
        std::vector<std::uint8_t> expected = payload;
        expected.push_back(0);
        EXPECT_EQ(scans[1].bits, bitsOf(expected, true));
        EXPECT_EQ(board.state(), TapState::RunTestIdle);
        EXPECT_TRUE(lastWriteFailureDetail().empty());
        return;
    }
    EXPECT_FALSE(whole);
    EXPECT_EQ(scans.size(), 1u);
    // Nothing of the refused scan went: the TAP sits where the scan began.
    EXPECT_EQ(board.state(), TapState::ShiftDr);
    const std::uint64_t clocksAtRefusal = board.clocks();
    const std::size_t bytesAtRefusal = wire.written().size();
    std::uint32_t written = 1;
    const std::uint8_t more[] = {0x81, 0x00};
    EXPECT_NE(FT_Write(session.get(), more, 2, &written), FT_OK);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(board.clocks(), clocksAtRefusal);
    EXPECT_EQ(wire.written().size(), bytesAtRefusal);
    EXPECT_EQ(lastWriteFailureDetail(),
              "The data cannot reach the FPGA: " + std::to_string(c.plan.drBypassAhead) +
                  " device(s) between TDI and the FPGA put a 0 ahead of it, but its bit 0 is a 1.");
}

constexpr std::uint32_t kFpga = 0x020F30DD;
constexpr std::uint32_t kDap = 0x4BA00477;
constexpr std::uint32_t kArtix = 0x0362D093;
const std::vector<Part> kFpgaNearTdo = {{kFpga, 10}, {kDap, 4}, {kArtix, 6}};
const std::vector<Part> kFpgaMiddle = {{kDap, 4}, {kFpga, 10}, {kArtix, 6}};
const std::vector<Part> kFpgaNearTdi = {{kDap, 4}, {kArtix, 6}, {kFpga, 10}};
const std::vector<Part> kDe10 = {{kDap, 4}, {0x02D020DD, 10}};

INSTANTIATE_TEST_SUITE_P(
    Positions, ChainStream,
    testing::Values(StreamCase{"De10RomPlain", kDe10, 1, {4, 0, 0}, false, WireForm::Plain, false},
                    StreamCase{"De10SpcPacked", kDe10, 1, {4, 0, 0}, true, WireForm::Packed, false},
                    StreamCase{"NearTdoRomPlain", kFpgaNearTdo, 0, {0, 10, 2}, false, WireForm::Plain, false},
                    StreamCase{"NearTdoRomPacked", kFpgaNearTdo, 0, {0, 10, 2}, false, WireForm::Packed, false},
                    StreamCase{"NearTdoSpcRefused", kFpgaNearTdo, 0, {0, 10, 2}, true, WireForm::Plain, true},
                    StreamCase{"MiddleRomPacked", kFpgaMiddle, 1, {4, 6, 1}, false, WireForm::Packed, false},
                    StreamCase{"MiddleRomPlain", kFpgaMiddle, 1, {4, 6, 1}, false, WireForm::Plain, false},
                    StreamCase{"MiddleSpcRefused", kFpgaMiddle, 1, {4, 6, 1}, true, WireForm::Packed, true},
                    StreamCase{"NearTdiRomPlain", kFpgaNearTdi, 2, {10, 0, 0}, false, WireForm::Plain, false},
                    StreamCase{"NearTdiSpcPlain", kFpgaNearTdi, 2, {10, 0, 0}, true, WireForm::Plain, false}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// With nothing to pad, the stream passes byte for byte, whichever form.
TEST(ChainStreamAlone, LoneFpgaStreamIsUnchanged) {
    for (const WireForm form : {WireForm::Plain, WireForm::Packed}) {
        ChainBoard board({{kFpga, 10}});
        auto inner = std::make_unique<ChainBoardSession>(board);
        const ChainBoardSession& wire = *inner;
        const std::unique_ptr<CableSession> session = makeChainSession(std::move(inner), BypassPlan{});
        ChainBoard reference({{kFpga, 10}});
        ChainBoardSession direct(reference);
        ASSERT_TRUE(sendUpload(session.get(), kSpc, form));
        ASSERT_TRUE(sendUpload(&direct, kSpc, form));
        EXPECT_EQ(wire.written(), direct.written());
    }
}

}  // namespace
