// Both wire forms, and each translated into MPSSE for a board on an MPSSE
// cable, drive the board's TAP identically: for the same upload the simulated
// board's clock observer sees the same (state, TMS, TDI) at every rising edge
// of TCK, from the cable's open to its close.

#include "upload.h"

#include "mpsse_backend.h"

#include "pattern_bytes.h"
#include "recording_cable.h"
#include "scratch_dir.h"
#include "sim_board.h"
#include "upload_host_fake.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr std::size_t kBlock = 65536;

// A cable straight into a board whose every clock is recorded. A flip, when
// set, inverts one bit of the stream on its way; a stop clears the host's
// transfer flag as the chosen write goes out, as Stop during it would.
struct BitFlip {
    std::size_t write;
    std::size_t byte;
    std::uint8_t mask;
};

class ObservedBoardSession : public CableSession {
public:
    explicit ObservedBoardSession(SimWire wire) : board(wire) {
        board.observeClocks([this](const TapClock& clock) { clocks.push_back(clock); });
    }
    std::size_t write(std::span<const std::uint8_t> bytes) override {
        if (stopHost != nullptr && stopAtWrite == m_writes) stopHost->transferFlag() = false;
        Bytes copy(bytes.begin(), bytes.end());
        if (flip && flip->write == m_writes && flip->byte < copy.size()) copy[flip->byte] ^= flip->mask;
        ++m_writes;
        board.feed(copy);
        return bytes.size();
    }

    SimBoard board;
    std::vector<TapClock> clocks;
    std::optional<BitFlip> flip;
    UploadHost* stopHost = nullptr;
    std::size_t stopAtWrite = 0;

private:
    std::size_t m_writes = 0;
};

// Opens sessions that pass every write on to one session the test keeps.
class ForwardingBackend : public CableBackend {
public:
    explicit ForwardingBackend(CableSession& target) : m_target(target) {}
    std::unique_ptr<CableSession> open(std::string_view, std::string&) override {
        return std::make_unique<Forward>(m_target);
    }

private:
    struct Forward : CableSession {
        explicit Forward(CableSession& target) : target(target) {}
        std::size_t write(std::span<const std::uint8_t> bytes) override { return target.write(bytes); }
        CableSession& target;
    };
    CableSession& m_target;
};

// How the upload reaches the board: a classic wire form straight, or that
// form translated into MPSSE for a board on an MPSSE cable.
struct Route {
    WireForm form;
    bool mpsse;
};
constexpr Route kPlain{WireForm::Plain, false};
constexpr Route kPacked{WireForm::Packed, false};
constexpr Route kMpsseFromPlain{WireForm::Plain, true};
constexpr Route kMpsseFromPacked{WireForm::Packed, true};

struct TapCase {
    const char* name;
    bool spc;
    std::size_t romSize;                 // staged payload size of a ROM image
    std::size_t stopAtWrite = SIZE_MAX;  // Stop while this write is under way
    std::size_t payloadSent = 0;         // what reaches the board
};

void PrintTo(const TapCase& c, std::ostream* out) { *out << c.name; }

struct Observed {
    std::vector<TapClock> clocks;
    SimReport report;
};

// A flip's write counts the board's writes: over MPSSE the set-up is write 0.
Observed observe(const TapCase& c, Route route, const std::string& path, std::optional<BitFlip> flip = {}) {
    ObservedBoardSession session(route.mpsse ? SimWire::Mpsse : SimWire::Blaster);
    session.flip = flip;
    std::unique_ptr<CableSession> translated;
    if (route.mpsse) {
        std::string detail;
        translated = makeMpsseBackend(std::make_shared<ForwardingBackend>(session), {})->open("", detail);
    }
    FakeUploadHost host(translated ? translated.get() : &session);
    host.path = path;
    host.form = route.form;
    if (c.stopAtWrite != SIZE_MAX) {
        session.stopHost = &host;
        session.stopAtWrite = c.stopAtWrite + (route.mpsse ? 1 : 0);
    }
    if (c.spc) {
        SpcUploadThread(host);
    } else {
        host.rom = patternBytes((c.romSize + kBlock - 1) / kBlock * kBlock, 17);
        host.staged = static_cast<std::int32_t>(c.romSize);
        RomUploadThread(host);
    }
    EXPECT_TRUE(host.messages().empty());
    return {std::move(session.clocks), session.board.report()};
}

// Clocks of an upload by hand: the preamble's sequences take 6+4+9+5+8+6+9+5
// = 52, then eight per header and payload byte, then 8 for the closing byte
// and 3 for the way to Run-Test/Idle.
constexpr std::size_t kPreambleClocks = 52;
std::size_t uploadClocks(std::size_t headerBytes, std::size_t payloadBytes) {
    return kPreambleClocks + 8 * (headerBytes + payloadBytes) + 11;
}

std::string describe(const TapClock& clock) {
    return std::string(tapStateName(clock.from)) + " TMS " + (clock.tms ? "1" : "0") + " TDI " + (clock.tdi ? "1" : "0");
}

// The index of the first clock that differs, or none.
std::optional<std::size_t> firstDifference(const std::vector<TapClock>& a, const std::vector<TapClock>& b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i].from != b[i].from || a[i].to != b[i].to || a[i].tms != b[i].tms || a[i].tdi != b[i].tdi) return i;
    }
    if (a.size() != b.size()) return std::min(a.size(), b.size());
    return std::nullopt;
}

class WireFormTapTest : public testing::TestWithParam<TapCase> {
protected:
    std::string path(const TapCase& c) {
        return c.spc ? m_dir.write("song.spc", patternBytes(66048, 23)) : m_dir.write("game.sfc", {0});
    }
    ScratchDir m_dir;
};

void expectSameClocks(const Observed& plain, const Observed& other, const char* name) {
    const std::optional<std::size_t> at = firstDifference(plain.clocks, other.clocks);
    EXPECT_FALSE(at) << "clock " << *at << " of " << plain.clocks.size() << "/" << other.clocks.size() << ": plain "
                     << (*at < plain.clocks.size() ? describe(plain.clocks[*at]) : "none") << ", " << name << " "
                     << (*at < other.clocks.size() ? describe(other.clocks[*at]) : "none");
    EXPECT_EQ(other.report.sha256, plain.report.sha256) << name;
    EXPECT_TRUE(other.report.faults.empty()) << name << "\n" << formatSimReport(other.report);
}

TEST_P(WireFormTapTest, EveryRouteClocksTheSameSequence) {
    const TapCase& c = GetParam();
    const std::string file = path(c);
    const Observed plain = observe(c, kPlain, file);
    const Observed packed = observe(c, kPacked, file);
    const Observed mpssePlain = observe(c, kMpsseFromPlain, file);
    const Observed mpssePacked = observe(c, kMpsseFromPacked, file);

    // A closed upload with its payload is what makes the comparison mean anything.
    EXPECT_TRUE(plain.report.closed()) << formatSimReport(plain.report);
    EXPECT_TRUE(plain.report.faults.empty()) << formatSimReport(plain.report);
    EXPECT_EQ(plain.clocks.size(), uploadClocks(c.spc ? 2 : 4, c.payloadSent));
    expectSameClocks(plain, packed, "packed");
    expectSameClocks(plain, mpssePlain, "MPSSE from plain");
    expectSameClocks(plain, mpssePacked, "MPSSE from packed");
    EXPECT_LT(packed.report.wireBytes, plain.report.wireBytes);
    // The payload in 0x19 commands of 64 KiB costs less than 63-byte runs.
    EXPECT_LT(mpssePlain.report.wireBytes, packed.report.wireBytes);
    EXPECT_EQ(mpssePacked.report.wireBytes, mpssePlain.report.wireBytes);
}

INSTANTIATE_TEST_SUITE_P(
    , WireFormTapTest,
    testing::Values(TapCase{"Spc", true, 0, SIZE_MAX, 65920}, TapCase{"RomOneBlock", false, kBlock, SIZE_MAX, kBlock},
                    TapCase{"RomThreeBlocksPartlyStaged", false, 3 * kBlock - 5, SIZE_MAX, 3 * kBlock},
                    // writes 12 and 13 are the first two blocks
                    TapCase{"RomStoppedInTheSecondOfThreeBlocks", false, 3 * kBlock, 13, 2 * kBlock}),
    [](const testing::TestParamInfo<TapCase>& info) { return info.param.name; });

// The comparison sees a single payload bit: one bit flipped in the packed
// stream, or in its MPSSE translation, changes TDI at exactly one clock and
// nothing else.
struct FlipCase {
    const char* name;
    Route route;
    BitFlip flip;
};

void PrintTo(const FlipCase& c, std::ostream* out) { *out << c.name; }

class WireFormTapFlip : public testing::TestWithParam<FlipCase> {};

TEST_P(WireFormTapFlip, OneFlippedPayloadBitShowsAtOneClock) {
    const ScratchDir dir;
    const TapCase c{"RomOneBlock", false, kBlock, SIZE_MAX, kBlock};
    const std::string file = dir.write("game.sfc", {0});
    const Observed plain = observe(c, kPlain, file);
    const Observed flipped = observe(c, GetParam().route, file, GetParam().flip);
    ASSERT_EQ(flipped.clocks.size(), plain.clocks.size());
    std::vector<std::size_t> differing;
    for (std::size_t i = 0; i < plain.clocks.size(); ++i) {
        const TapClock& a = plain.clocks[i];
        const TapClock& b = flipped.clocks[i];
        EXPECT_EQ(a.from, b.from);
        EXPECT_EQ(a.tms, b.tms);
        if (a.tdi != b.tdi) differing.push_back(i);
    }
    ASSERT_EQ(differing.size(), 1u);
    // Data byte 39 of the block, bit 3.
    EXPECT_EQ(differing[0], kPreambleClocks + 8 * 4 + 8 * 39 + 3);
}

INSTANTIATE_TEST_SUITE_P(
    , WireFormTapFlip,
    // Write 12 is the block. Packed: byte 0 is its first command, byte 40
    // data byte 39. MPSSE: write 13 after the set-up, bytes 0-2 the 0x19
    // command, byte 42 data byte 39.
    testing::Values(FlipCase{"Packed", kPacked, BitFlip{12, 40, 0x08}},
                    FlipCase{"Mpsse", kMpsseFromPacked, BitFlip{13, 42, 0x08}}),
    [](const testing::TestParamInfo<FlipCase>& info) { return info.param.name; });

}  // namespace
