// Reads that fail or come back short while an SPC file loads. A failed load
// keeps what the earlier load gave the record; a short read is continued
// where it stopped. This program replaces preadv so that the next reads can
// be made to deliver only so many bytes, or to fail.

#include "media_fixtures.h"
#include "spc_file.h"
#include "spc_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr long kFail = -1;
constexpr long kAsAsked = -2;

// Runs once, right before the read it is set for (1: the first), then is dropped.
std::function<void()> g_beforeRead;
int g_beforeReadAt = 0;

// What the next reads do, in order: kFail or the most bytes to deliver.
std::mutex g_plannedMutex;
std::deque<long> g_planned;
int g_reads = 0;  // preadv calls since the plan was set

void planReads(const std::vector<long>& plan) {
    const std::lock_guard lock(g_plannedMutex);
    g_planned.assign(plan.begin(), plan.end());
    g_reads = 0;
}

std::size_t plannedLeft() {
    const std::lock_guard lock(g_plannedMutex);
    return g_planned.size();
}

ssize_t readOrFail(int fd, const iovec* pieces, int count, long long offset) {
    long limit = kAsAsked;  // no plan
    std::function<void()> before;
    {
        const std::lock_guard lock(g_plannedMutex);
        ++g_reads;
        if (!g_planned.empty()) {
            limit = g_planned.front();
            g_planned.pop_front();
        }
        if (g_reads == g_beforeReadAt) before = std::exchange(g_beforeRead, nullptr);
    }
    if (before) before();
    if (limit == kFail) {
        errno = EIO;
        return -1;
    }
    std::vector<iovec> capped(pieces, pieces + count);
    if (limit >= 0) {
        std::size_t room = static_cast<std::size_t>(limit);
        for (iovec& piece : capped) {
            piece.iov_len = std::min(piece.iov_len, room);
            room -= piece.iov_len;
        }
    }
    return ::syscall(SYS_preadv, fd, capped.data(), count, offset, 0L);
}

}  // namespace

extern "C" ssize_t preadv(int fd, const iovec* pieces, int count, off_t offset) {
    return readOrFail(fd, pieces, count, offset);
}
extern "C" ssize_t preadv64(int fd, const iovec* pieces, int count, off64_t offset) {
    return readOrFail(fd, pieces, count, offset);
}

namespace {

struct ReadCase {
    const char* name;
    std::vector<long> plan;  // what the load's reads do
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class SpcReadFailure : public testing::TestWithParam<ReadCase> {};

TEST_P(SpcReadFailure, KeepsTheEarlierLoadButForLoaded) {
    ScratchDir dir;
    const std::string first = dir.file("first.spc");
    const std::string second = dir.file("second.spc");
    SpcImage()
        .set(spc_header::kGameTitle.offset, "First game")
        .set(spc_header::kPc.offset, {0x12})
        .set(spc_header::kRamOffset, {0xA1})
        .set(spc_header::kDspOffset, {0xD1})
        .writeTo(first);
    SpcImage()
        .set(spc_header::kGameTitle.offset, "Second game")
        .set(spc_header::kPc.offset, {0x34})
        .set(spc_header::kRamOffset, {0xA2})
        .set(spc_header::kDspOffset, {0xD2})
        .writeTo(second);

    SpcFile spc;
    ASSERT_EQ(spc.Load(first), 0);
    const std::uint8_t* ramBefore = spc.ram.get();
    const std::uint8_t* dspBefore = spc.dspRegs.get();
    const std::uint16_t pcBefore = spc.regPc;

    planReads(GetParam().plan);
    EXPECT_EQ(spc.Load(second), -1);
    EXPECT_EQ(plannedLeft(), 0u) << "the read under test was never made";
    EXPECT_EQ(spc.loaded, 0);
    EXPECT_STREQ(spc.gameTitle, "First game");
    EXPECT_EQ(spc.regPc, pcBefore);
    ASSERT_EQ(spc.ram.get(), ramBefore);
    ASSERT_EQ(spc.dspRegs.get(), dspBefore);
    EXPECT_EQ(spc.ram[0], 0xA1);
    EXPECT_EQ(spc.dspRegs[0], 0xD1);

    ASSERT_EQ(spc.Load(second), 0) << "the record recovers on the next load";
    EXPECT_STREQ(spc.gameTitle, "Second game");
    EXPECT_EQ(spc.ram[0], 0xA2);
    EXPECT_EQ(spc.dspRegs[0], 0xD2);
}

// The load reads the header to look for the signature, then the whole image.
// The failing read may be the first, or the image read at its start, or
// after the file delivered the header, or header and RAM.
INSTANTIATE_TEST_SUITE_P(Parts, SpcReadFailure,
                         testing::Values(ReadCase{"Signature", {kFail}},
                                         ReadCase{"Whole", {kAsAsked, kFail}},
                                         ReadCase{"Ram", {kAsAsked, 0x100, kFail}},
                                         ReadCase{"Dsp", {kAsAsked, 0x10100, kFail}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpcRead, TakesTheWholeImageInOneReadWhenTheFileDelivers) {
    ScratchDir dir;
    const std::string path = dir.file("one.spc");
    SpcImage().set(spc_header::kRamOffset, {0xA1}).set(spc_header::kDspOffset + 0x7F, {0xD1}).writeTo(path);
    SpcFile spc;
    planReads({});
    ASSERT_EQ(spc.Load(path), 0);
    EXPECT_EQ(g_reads, 2) << "the signature, then the whole image";
    EXPECT_EQ(spc.ram[0], 0xA1);
    EXPECT_EQ(spc.dspRegs[0x7F], 0xD1);
}

// Short reads that end inside the header, inside the RAM and at the edge of
// the DSP registers: each is continued at the byte where it stopped.
TEST(SpcRead, ContinuesShortReadsWhereTheyStopped) {
    ScratchDir dir;
    const std::string path = dir.file("short.spc");
    SpcImage image;
    image.set(spc_header::kGameTitle.offset, "Short reads");
    for (std::size_t at : {0x0FFu, 0x100u, 0x8000u, 0x100FFu, 0x10100u, 0x1017Fu}) {
        image.set(at, {static_cast<std::uint8_t>(at * 7 + 1)});
    }
    image.writeTo(path);

    SpcFile spc;
    planReads({kAsAsked, 0x50, 0x7FB0, 0x8100, 0x01, 0x80});
    ASSERT_EQ(spc.Load(path), 0);
    EXPECT_EQ(plannedLeft(), 0u);
    EXPECT_EQ(g_reads, 6);
    EXPECT_STREQ(spc.gameTitle, "Short reads");
    for (std::size_t at : {0x100u, 0x8000u, 0x100FFu}) {
        EXPECT_EQ(spc.ram[at - 0x100], static_cast<std::uint8_t>(at * 7 + 1)) << std::hex << at;
    }
    EXPECT_EQ(spc.dspRegs[0], static_cast<std::uint8_t>(0x10100 * 7 + 1));
    EXPECT_EQ(spc.dspRegs[0x7F], static_cast<std::uint8_t>(0x1017F * 7 + 1));
}

}  // namespace

// Only the image read counts: a file that showed the signature, then was
// rewritten as something else before the image was read, is no SPC file, and
// the record keeps its earlier load.
TEST(SpcRead, FileRewrittenAfterTheSignatureIsJudgedByTheImageRead) {
    ScratchDir dir;
    const std::string first = dir.file("first.spc");
    const std::string path = dir.file("changing.spc");
    SpcImage().set(spc_header::kGameTitle.offset, "First game").writeTo(first);
    SpcImage().set(spc_header::kGameTitle.offset, "Changing").writeTo(path);
    SpcFile spc;
    ASSERT_EQ(spc.Load(first), 0);

    planReads({});
    g_beforeReadAt = 2;
    g_beforeRead = [&path] { writeFile(path, Bytes(0x10200, 0x42)); };
    EXPECT_EQ(spc.Load(path), -2);
    EXPECT_EQ(g_reads, 2);
    EXPECT_EQ(spc.loaded, 0);
    EXPECT_STREQ(spc.gameTitle, "First game");
}
