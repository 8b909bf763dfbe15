// The archive reader and the staging of an archive's members: order, the
// kinds told by content, and the limits (size, budget, encryption, damage).
#include "archive_reader.h"
#include "archive_sets.h"
#include "media_fixtures.h"
#include "pattern_bytes.h"
#include "staging.h"
#include "summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> namesOf(const ArchiveContents& contents) {
    std::vector<std::string> names;
    for (const ArchiveMember& member : contents.spcFiles) names.push_back(member.name);
    return names;
}

bool mentions(const std::vector<std::string>& notes, const std::string& text) {
    return std::any_of(notes.begin(), notes.end(), [&](const std::string& note) { return note.find(text) != std::string::npos; });
}

ArchiveLimits spcOnly() { return ArchiveLimits{}; }

class ArchiveSet : public testing::TestWithParam<SetFormat> {
protected:
    void SetUp() override {
        if (!canWrite(GetParam())) GTEST_SKIP() << "bsdtar is not installed";
    }
    ScratchDir m_dir;
};

// Byte order: "B" (0x42) before "a" (0x61) before "b"; stored out of order,
// with a file that is no SPC file among them.
TEST_P(ArchiveSet, GivesItsSpcFilesInByteOrderOfTheirNames) {
    const Bytes a = spcFileBytes(1), b = spcFileBytes(2), upperB = spcFileBytes(3);
    const std::string path = writeSet(m_dir, "set.arc", GetParam(),
                                      {{"b.spc", b}, {"notes.txt", {'n', 'o'}}, {"a.spc", a}, {"B.spc", upperB}});
    for (const bool fromMemory : {false, true}) {
        SCOPED_TRACE(fromMemory ? "from memory" : "from the file");
        const Bytes archive = fileBytes(path);
        const std::optional<ArchiveContents> contents =
            fromMemory ? readArchive(std::span<const std::uint8_t>(archive), spcOnly()) : readArchive(path, spcOnly());
        ASSERT_TRUE(contents);
        EXPECT_EQ(namesOf(*contents), (std::vector<std::string>{"B.spc", "a.spc", "b.spc"}));
        ASSERT_EQ(contents->spcFiles.size(), 3u);
        EXPECT_EQ(*contents->spcFiles[0].bytes, upperB);
        EXPECT_EQ(*contents->spcFiles[1].bytes, a);
        EXPECT_EQ(*contents->spcFiles[2].bytes, b);
        EXPECT_TRUE(contents->notes.empty());
    }
}

// The second track stages as the file would on its own: the same summary.
TEST_P(ArchiveSet, StagesTheChosenTrackAsItsFileWould) {
    const Bytes first = SpcImage().set(0x23, {27}).set(0x4E, "Game One").set(0x2E, "Song A").bytes();
    const Bytes second = SpcImage().set(0x23, {27}).set(0x4E, "Game One").set(0x2E, "Song B").bytes();
    const std::string path = writeSet(m_dir, "set.rsn", GetParam(), {{"2.spc", second}, {"1.spc", first}});
    SpcFile spc;
    RomImage rom;
    const DropResult staged = stageDroppedFile(path, true, spc, rom, 2);
    ASSERT_EQ(staged.outcome, DropOutcome::SpcStaged) << staged.reason();
    EXPECT_EQ(staged.member, "2.spc");
    EXPECT_EQ(staged.trackCount, 2);
    ASSERT_TRUE(staged.memberBytes);
    EXPECT_EQ(*staged.memberBytes, second);
    EXPECT_EQ(staged.infoText, "Game : Game One\r\nTitle : Song B\r\nArtist : \r\nComment : \r\nTagType : other\r\n");
    EXPECT_EQ(stageDroppedFile(path, true, spc, rom, 3).outcome, DropOutcome::NoSuchTrack);
    EXPECT_FALSE(spc.loaded);
}

INSTANTIATE_TEST_SUITE_P(Formats, ArchiveSet, testing::Values(SetFormat::Rar, SetFormat::Zip, SetFormat::SevenZip),
                         [](const testing::TestParamInfo<SetFormat>& info) {
                             return std::string(formatName(info.param)) == "7z" ? "SevenZip" : formatName(info.param);
                         });

// Content decides, never the name: SPC files and ROM images are no
// archives, whatever they are called; each kind's magic is one.
TEST(ArchiveKind, IsToldByContent) {
    const struct {
        const char* name;
        Bytes head;
        bool archive;
    } cases[] = {
        {"SPC file", spcFileBytes(1), false},
        {"ROM image", patternBytes(4096, 5), false},
        {"RAR 4", {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00, 0}, true},
        {"RAR 5", {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00}, true},
        {"7z", {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4}, true},
        {"zip", {'P', 'K', 3, 4, 20, 0}, true},
        {"empty zip", {'P', 'K', 5, 6, 0, 0}, true},
        {"RAR magic cut short", {'R', 'a', 'r', '!', 0x1A, 0x07}, false},
        {"nothing", {}, false},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(looksLikeArchive(c.head), c.archive);
        EXPECT_EQ(isArchiveFile(dir.write("input.rsn", c.head)), c.archive);
    }
    // Read as an archive, a file of another kind is refused with a reason.
    std::string whyNot;
    EXPECT_FALSE(readArchive(dir.write("song.rar", spcFileBytes(2)), spcOnly(), &whyNot));
    EXPECT_EQ(whyNot, "not an archive");
}

// libarchive's own RAR test archives hold no SPC file; the RAR 5 one holds
// one 1,200-byte member, which the full variant keeps as its ROM.
TEST(ArchiveFixtures, ReadAsRarWithoutSpcFiles) {
    const struct {
        const char* file;
        std::size_t romBytes;  // 0: no ROM member (more than one file in it)
    } cases[] = {{"rar4-plain.rar", 0}, {"rar4-compressed.rar", 0}, {"rar5-compressed.rar", 1200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ArchiveLimits full;
        full.romMax = 8 << 20;
        const std::optional<ArchiveContents> contents = readArchive(fixturePath(c.file), full);
        ASSERT_TRUE(contents);
        EXPECT_TRUE(contents->spcFiles.empty());
        EXPECT_TRUE(contents->notes.empty()) << contents->notes.front();
        EXPECT_EQ(contents->rom ? contents->rom->bytes->size() : 0, c.romBytes);
    }
}

// 19,842 bytes that unpack to 20 MB: the member says its size up front and
// is skipped without a byte taken out, in either variant.
TEST(ArchiveLimits, ABombMemberIsSkippedUnread) {
    for (const std::size_t romMax : {std::size_t{0}, std::size_t{0x800200}}) {
        ArchiveLimits limits;
        limits.romMax = romMax;
        const std::optional<ArchiveContents> contents = readArchive(fixturePath("rar4-20mb-member.rar"), limits);
        ASSERT_TRUE(contents);
        EXPECT_EQ(contents->unpackedBytes, 0u);
        EXPECT_TRUE(mentions(contents->notes, "too large")) << testing::PrintToString(contents->notes);
        EXPECT_FALSE(contents->rom);
    }
}

// The budget stops reading with a note and keeps what came before it:
// 100,000 bytes take the first SPC file (66,048) but not the second.
TEST(ArchiveLimits, TheBudgetStopsReadingAndKeepsWhatCameBefore) {
    ScratchDir dir;
    ArchiveLimits limits;
    limits.budget = 100000;
    const std::string path = writeSet(dir, "set.rar", SetFormat::Rar, {{"1.spc", spcFileBytes(1)}, {"2.spc", spcFileBytes(2)}});
    const std::optional<ArchiveContents> contents = readArchive(path, limits);
    ASSERT_TRUE(contents);
    EXPECT_EQ(namesOf(*contents), std::vector<std::string>{"1.spc"});
    EXPECT_EQ(contents->unpackedBytes, 100000u);
    EXPECT_TRUE(mentions(contents->notes, "stopped after 100000 unpacked bytes"));
}

// Over 1 MiB a member is no SPC file, signature or not, and is not read;
// 1 MiB exactly still is one.
TEST(ArchiveLimits, AMemberOverOneMebibyteIsLeftOutUnread) {
    ScratchDir dir;
    Bytes atLimit = spcFileBytes(1), over = spcFileBytes(2);
    atLimit.resize(1 << 20);
    over.resize((1 << 20) + 1);
    const std::string path = writeSet(dir, "set.rar", SetFormat::Rar, {{"over.spc", over}, {"limit.spc", atLimit}});
    const std::optional<ArchiveContents> contents = readArchive(path, spcOnly());
    ASSERT_TRUE(contents);
    EXPECT_EQ(namesOf(*contents), std::vector<std::string>{"limit.spc"});
    EXPECT_EQ(contents->unpackedBytes, atLimit.size());
    EXPECT_TRUE(mentions(contents->notes, "over.spc: too large for an SPC file"));
}

// An encrypted zip (bsdtar's ZipCrypto) and a RAR member flagged as
// encrypted: the plain members stay, the message says why the others went.
TEST(ArchiveLimits, EncryptedMembersAreRefusedByName) {
    ScratchDir dir;
    const std::string rar = writeSet(dir, "set.rar", SetFormat::Rar,
                                     {{"plain.spc", spcFileBytes(1)}, {"locked.spc", spcFileBytes(2), true}});
    std::optional<ArchiveContents> contents = readArchive(rar, spcOnly());
    ASSERT_TRUE(contents);
    EXPECT_EQ(namesOf(*contents), std::vector<std::string>{"plain.spc"});
    EXPECT_TRUE(contents->encrypted);
    EXPECT_TRUE(mentions(contents->notes, kEncryptedArchiveText));

    if (!canWrite(SetFormat::Zip)) GTEST_SKIP() << "bsdtar is not installed";
    const std::string zip = writeSet(dir, "set.zip", SetFormat::Zip, {{"a.spc", spcFileBytes(1)}},
                                     {"--options", "zip:encryption=zipcrypt", "--passphrase", "secret"});
    contents = readArchive(zip, spcOnly());
    ASSERT_TRUE(contents);
    EXPECT_TRUE(contents->spcFiles.empty());
    EXPECT_TRUE(contents->encrypted);
    SpcFile spc;
    RomImage rom;
    const DropResult staged = stageDroppedFile(zip, true, spc, rom);
    EXPECT_EQ(staged.outcome, DropOutcome::ArchiveWithoutSpc);
    EXPECT_NE(staged.reason().find(kEncryptedArchiveText), std::string::npos) << staged.reason();
}

// Cut inside the second member's data: the first is kept, with a note.
TEST(ArchiveLimits, ADamagedArchiveKeepsTheMembersBeforeTheDamage) {
    ScratchDir dir;
    Bytes rar = storedRar({{"1.spc", spcFileBytes(1)}, {"2.spc", spcFileBytes(2)}});
    rar.resize(rar.size() - 40000);
    const std::optional<ArchiveContents> contents = readArchive(dir.write("cut.rsn", rar), spcOnly());
    ASSERT_TRUE(contents);
    EXPECT_EQ(namesOf(*contents), std::vector<std::string>{"1.spc"});
    EXPECT_TRUE(mentions(contents->notes, "damaged")) << testing::PrintToString(contents->notes);
}

// The full variant stages an archive's one ROM member under the file's own
// size rules (here a copier header to drop); the SPC-only variant does not,
// nor does the full one when the ROM has company.
TEST(ArchiveStaging, OneRomMemberStagesAsARomInTheFullVariantOnly) {
    ScratchDir dir;
    Bytes rom = patternBytes(0x40200, 9);  // 256 KiB and a 512-byte copier header
    const std::string alone = writeSet(dir, "rom.rar", SetFormat::Rar, {{"game.smc", rom}});
    const std::string withText = writeSet(dir, "two.rar", SetFormat::Rar, {{"game.smc", rom}, {"readme", {'x'}}});
    SpcFile spc;
    RomImage staged;
    const DropResult full = stageDroppedFile(alone, false, spc, staged);
    ASSERT_EQ(full.outcome, DropOutcome::RomStaged) << full.reason();
    EXPECT_EQ(full.infoText, "ROM ok. Push [Play]");
    EXPECT_EQ(full.member, "game.smc");
    ASSERT_EQ(staged.size, 0x40000);
    EXPECT_TRUE(std::equal(staged.data.begin(), staged.data.begin() + 0x40000, rom.begin() + 512));
    EXPECT_EQ(stageDroppedFile(alone, true, spc, staged).outcome, DropOutcome::ArchiveWithoutSpc);
    EXPECT_EQ(staged.size, 0);
    EXPECT_EQ(stageDroppedFile(withText, false, spc, staged).outcome, DropOutcome::ArchiveWithoutSpc);
}

// A plain file is a set of one: track 1 is the file, track 2 is none.
TEST(ArchiveStaging, APlainFileHasOnlyTrackOne) {
    ScratchDir dir;
    const std::string path = dir.write("song.spc", spcFileBytes(1));
    SpcFile spc;
    RomImage rom;
    EXPECT_EQ(stageDroppedFile(path, true, spc, rom, 1).outcome, DropOutcome::SpcStaged);
    EXPECT_EQ(stageDroppedFile(path, true, spc, rom, 2).outcome, DropOutcome::NoSuchTrack);
    EXPECT_FALSE(spc.loaded);
}

}  // namespace
