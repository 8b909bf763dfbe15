// The packed wire form: the same writes as the plain form (preamble, header,
// one write per ROM block, closing), with each write's payload in runs of 63
// bytes behind one 0x80|n command. Sizes are worked out by hand: a 64 KiB
// block is 1040 runs of 63 and one of 16, 65536 + 1041 = 66577 cable bytes;
// an SPC image is 1046 runs of 63 and one of 22, 65920 + 1047 = 66967.

#include "upload.h"

#include "pattern_bytes.h"
#include "recording_cable.h"
#include "scratch_dir.h"
#include "upload_host_fake.h"

#include <gtest/gtest.h>

namespace {

constexpr std::size_t kBlock = 65536;
constexpr std::size_t kPackedBlockWrite = 66577;
constexpr std::size_t kPackedSpcWrite = 66967;

// The data bytes of a packed write, and the run lengths found; fails the
// test on any other shape.
struct Runs {
    Bytes payload;
    std::vector<std::size_t> lengths;
};

Runs runsOf(const Bytes& wire) {
    Runs runs;
    for (std::size_t i = 0; i < wire.size();) {
        const std::uint8_t command = wire[i];
        if ((command & 0xC0) != 0x80 || (command & 0x3F) == 0 || i + 1 + (command & 0x3F) > wire.size()) {
            ADD_FAILURE() << "byte " << i << " (" << int{command} << ") does not start a complete shift command";
            break;
        }
        const std::size_t n = command & 0x3F;
        runs.lengths.push_back(n);
        runs.payload.insert(runs.payload.end(), wire.begin() + static_cast<std::ptrdiff_t>(i + 1),
                            wire.begin() + static_cast<std::ptrdiff_t>(i + 1 + n));
        i += 1 + n;
    }
    return runs;
}

std::vector<std::size_t> expectedRuns(std::size_t full, std::size_t last) {
    std::vector<std::size_t> lengths(full, 63);
    lengths.push_back(last);
    return lengths;
}

// Everything but the payload writes: the same bytes in both forms.
void expectSameFrame(const std::vector<Bytes>& packed, const std::vector<Bytes>& plain, std::size_t payloadFrom,
                     std::size_t payloadTo) {
    ASSERT_EQ(packed.size(), plain.size());
    for (std::size_t i = 0; i < packed.size(); ++i) {
        if (i >= payloadFrom && i < payloadTo) continue;
        EXPECT_EQ(packed[i], plain[i]) << "write " << i;
    }
}

struct RomRun {
    std::vector<Bytes> writes;
    std::vector<int> progress;
    std::vector<FakeUploadHost::Shown> messages;
    bool flagClear = false;
};

// One ROM upload in `form`; `stopAtWrite` clears the flag when that write starts.
RomRun uploadRom(WireForm form, const Bytes& rom, std::size_t size, const std::string& path,
                 std::size_t budget = SIZE_MAX, std::size_t stopAtWrite = SIZE_MAX) {
    RecordingSession cable;
    cable.acceptBudget = budget;
    FakeUploadHost host(&cable);
    host.rom = rom;
    host.staged = static_cast<std::int32_t>(size);
    host.path = path;
    host.form = form;
    cable.beforeWrite = [&](std::size_t index) {
        if (index == stopAtWrite) host.transferFlag() = false;
    };
    RomUploadThread(host);
    return {cable.writes(), host.progress(), host.messages(), !host.transferFlag()};
}

class PackedRomTest : public testing::TestWithParam<std::size_t> {
protected:
    ScratchDir m_dir;
};

TEST_P(PackedRomTest, EachBlockIsOneWriteOfRunsOf63) {
    const std::size_t size = GetParam();
    const std::size_t blocks = (size + kBlock - 1) / kBlock;
    const Bytes rom = patternBytes(blocks * kBlock, static_cast<std::uint32_t>(size));
    const std::string path = m_dir.write("game.sfc", {0});
    const RomRun packed = uploadRom(WireForm::Packed, rom, size, path);
    const RomRun plain = uploadRom(WireForm::Plain, rom, size, path);

    ASSERT_EQ(packed.writes.size(), 14 + blocks);
    expectSameFrame(packed.writes, plain.writes, 12, 12 + blocks);
    Bytes payload;
    for (std::size_t i = 12; i < 12 + blocks; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(packed.writes[i].size(), kPackedBlockWrite);
        const Runs runs = runsOf(packed.writes[i]);
        EXPECT_EQ(runs.lengths, expectedRuns(1040, 16));
        payload.insert(payload.end(), runs.payload.begin(), runs.payload.end());
    }
    EXPECT_TRUE(payload == rom);
    EXPECT_EQ(packed.progress, plain.progress);
    EXPECT_TRUE(packed.messages.empty());
    EXPECT_TRUE(packed.flagClear);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PackedRomTest, testing::Values(65536, 3 * 65536 - 5));

TEST(PackedRomStopTest, StopEndsAfterTheBlockBeingWritten) {
    const ScratchDir dir;
    const Bytes rom = patternBytes(4 * kBlock, 9);
    const RomRun run = uploadRom(WireForm::Packed, rom, rom.size(), dir.write("game.sfc", {0}), SIZE_MAX, 12 + 1);
    ASSERT_EQ(run.writes.size(), 12 + 2 + 2u);
    EXPECT_EQ(run.writes[13].size(), kPackedBlockWrite);
    EXPECT_EQ(run.writes[14], (Bytes{0x81, 0x00}));
    EXPECT_EQ(run.progress, (std::vector<int>{0, 100}));
    EXPECT_TRUE(run.flagClear);
}

// 62 preamble bytes and 8 header bytes, then the first block cut short.
TEST(PackedRomPulledTest, ShortBlockWriteShowsWriteErrThenCloses) {
    const ScratchDir dir;
    const Bytes rom = patternBytes(3 * kBlock, 9);
    const RomRun run = uploadRom(WireForm::Packed, rom, rom.size(), dir.write("game.sfc", {0}), 62 + 8 + 1000);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].text, "write err");
    EXPECT_EQ(run.messages[0].writesBefore, 13u);
    ASSERT_EQ(run.writes.size(), 15u);
    EXPECT_EQ(run.writes[14], (Bytes{0x3E, 0x3F, 0x2E, 0x2F, 0x0C, 0x0D}));
    EXPECT_EQ(run.progress, std::vector<int>{100});
    EXPECT_TRUE(run.flagClear);
}

TEST(PackedSpcTest, PayloadIsOneWriteOfRunsOf63) {
    const ScratchDir dir;
    const Bytes file = patternBytes(66048, 4);
    const std::string path = dir.write("song.spc", file);
    std::vector<Bytes> forms[2];
    for (const WireForm form : {WireForm::Plain, WireForm::Packed}) {
        RecordingSession cable;
        FakeUploadHost host(&cable);
        host.path = path;
        host.form = form;
        EXPECT_EQ(SpcUploadThread(host), 0);
        EXPECT_TRUE(host.messages().empty());
        EXPECT_EQ(host.progress(), std::vector<int>{100});
        forms[form == WireForm::Packed] = cable.writes();
    }
    const std::vector<Bytes>& packed = forms[1];
    ASSERT_EQ(packed.size(), 13u);
    expectSameFrame(packed, forms[0], 10, 11);
    ASSERT_EQ(packed[10].size(), kPackedSpcWrite);
    const Runs runs = runsOf(packed[10]);
    EXPECT_EQ(runs.lengths, expectedRuns(1046, 22));
    EXPECT_TRUE(runs.payload == Bytes(file.begin(), file.begin() + 65920));
}

TEST(PackedWireBufferTest, RunLengthsAtTheEdges) {
    const struct {
        std::size_t payload;
        std::vector<std::size_t> runs;
    } cases[] = {
        {0, {}}, {1, {1}}, {62, {62}}, {63, {63}}, {64, {63, 1}}, {126, {63, 63}}, {127, {63, 63, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        const Bytes payload = patternBytes(c.payload, 2);
        ASSERT_EQ(packedWireSize(c.payload), c.payload + c.runs.size());
        Bytes wire(packedWireSize(c.payload), 0xEE);
        fillPackedWireBuffer(payload, wire);
        const Runs runs = runsOf(wire);
        EXPECT_EQ(runs.lengths, c.runs);
        EXPECT_TRUE(runs.payload == payload);
    }
}

}  // namespace
