// The list `play` builds from files and folders.

#include "archive_sets.h"
#include "media_fixtures.h"
#include "pattern_bytes.h"
#include "playlist.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

const std::string kSamples = TRAVIK_SAMPLES_DIR;

Bytes sampleBytes(const char* name) {
    std::ifstream in(kSamples + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Built {
    std::vector<std::string> paths;
    std::vector<std::string> notes;
};

Built build(const std::vector<std::string>& operands) {
    Built built;
    for (const Track& track : buildPlaylist(operands, [&](const std::string& note) { built.notes.push_back(note); })) {
        built.paths.push_back(track.path);
    }
    return built;
}

TEST(Playlist, FolderGivesItsSpcFilesInNameOrderAndSkipsTheRest) {
    const ScratchDir dir;
    const std::filesystem::path music = dir.path() / "music";
    std::filesystem::create_directories(music / "sub");
    const SpcImage spc;
    for (const char* name : {"b.spc", "a.spc", "C.SPC", "sub/deeper.spc"}) spc.writeTo((music / name).string());
    writeFile((music / "notes.txt").string(), std::string_view("hello"));
    writeFile((music / "game.spc").string(), sampleBytes("sample.sfc"));  // a ROM image by any name
    writeFile((music / "game.sfc").string(), sampleBytes("sample.sfc"));
    const WorkingDirectory inside(dir.path());
    writeFile("Travik.ini", std::string_view(""));  // even where ROM images are taken, none is played

    const Built built = build({"music"});
    EXPECT_EQ(built.paths, (std::vector<std::string>{"music/C.SPC", "music/a.spc", "music/b.spc"}));
    EXPECT_EQ(built.notes, (std::vector<std::string>{"skipping music/game.sfc: not a .spc file",
                                                     "skipping music/game.spc: not an SPC file",
                                                     "skipping music/notes.txt: not a .spc file"}));
}

TEST(Playlist, OperandsKeepTheirOrderAndMissingOnesAreNoted) {
    const ScratchDir dir;
    const WorkingDirectory inside(dir.path());
    const SpcImage spc;
    spc.writeTo("z.spc");
    std::filesystem::create_directory("d");
    spc.writeTo("d/m.spc");
    writeFile("rom.sfc", sampleBytes("sample.sfc"));

    const Built built = build({"z.spc", "gone.spc", "d", "rom.sfc", "z.spc"});
    EXPECT_EQ(built.paths, (std::vector<std::string>{"z.spc", "d/m.spc", "z.spc"}));
    EXPECT_EQ(built.notes, (std::vector<std::string>{"skipping gone.spc: no such file or folder",
                                                     "skipping rom.sfc: not an SPC file"}));
}

// An archive operand gives its SPC files in name order, read once with
// their bytes; an archive inside a folder is no *.spc file and is skipped.
TEST(Playlist, AnArchiveOperandGivesItsSpcFilesWithTheirBytes) {
    const ScratchDir dir;
    const WorkingDirectory inside(dir.path());
    const Bytes a = SpcImage().set(0x2E, "Song A").bytes(), b = spcFileBytes(2);
    writeSet(dir, "set.rsn", SetFormat::Rar, {{"b.spc", b}, {"x.txt", {'x'}}, {"a.spc", a}});
    std::filesystem::create_directory("d");
    std::filesystem::copy_file("set.rsn", "d/set.rsn");

    std::vector<std::string> notes;
    const std::vector<Track> tracks = buildPlaylist({"set.rsn", "d"}, [&](const std::string& note) { notes.push_back(note); });
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].member, "a.spc");
    EXPECT_EQ(tracks[1].member, "b.spc");
    for (const Track& track : tracks) {
        EXPECT_EQ(track.path, "set.rsn");
        ASSERT_TRUE(track.bytes);
    }
    EXPECT_EQ(*tracks[0].bytes, a);
    EXPECT_EQ(*tracks[1].bytes, b);
    EXPECT_EQ(tracks[0].title, "Song A");
    EXPECT_EQ(trackSource(tracks[0]), "a.spc (in set.rsn)");
    EXPECT_EQ(notes, std::vector<std::string>{"skipping d/set.rsn: not a .spc file"});
}

TEST(Playlist, TracksCarryTheirTagAndPlayLength) {
    const std::vector<Track> tracks = buildPlaylist({kSamples + "/sample.spc"}, [](const std::string&) {});
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].title, "Square Wave Tone");
    EXPECT_EQ(tracks[0].game, "Travik Sample Sounds");
    ASSERT_TRUE(tracks[0].tagged);
    EXPECT_EQ(tracks[0].tagged->total(), std::chrono::seconds(70));  // "060" and "10000"
}

TEST(Playlist, TagTextCannotSteerTheTerminal) {
    const char title[8] = {'\x1b', '[', '2', 'J', '\x85', 'A', '\0', 'B'};
    EXPECT_EQ(terminalSafe(title, sizeof title), "?[2J?A");
    EXPECT_EQ(terminalSafe("full", 4), "full");
}

}  // namespace
