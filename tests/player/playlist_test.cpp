// The list `play` builds from files, folders, archives and playlists.

#include "jukebox.h"
#include "archive_sets.h"
#include "media_fixtures.h"
#include "pattern_bytes.h"
#include "playlist.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// This names the folder holding sample.spc and sample.sfc, taken from the TRAVIK_SAMPLES_DIR
// macro.
const std::string kSamples = TRAVIK_SAMPLES_DIR;

Bytes sampleBytes(const char* name) {
    std::ifstream in(kSamples + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Built {
    std::vector<std::string> paths;
    std::vector<std::string> notes;
    // Each track's playlist length in milliseconds, -1 for none.
    std::vector<long long> listed;
    // How long the jukebox gives each track with the default options.
    std::vector<Millis> played;
};

// Notes are collected in the order the builder raises them. For each track it keeps the path, the
// playlist length in ms (-1 when there is none) and the time playTime gives it under default
// options.
Built build(const std::vector<std::string>& operands) {
    Built built;
    for (const Track& track : buildPlaylist(operands, [&](const std::string& note) { built.notes.push_back(note); })) {
        built.paths.push_back(track.path);
        built.listed.push_back(track.listed ? track.listed->count() : -1);
        built.played.push_back(playTime(track, JukeboxOptions{}));
    }
    return built;
}

using Paths = std::vector<std::string>;

// In a folder, only names ending in .spc count, in any case. The sub folder is not entered, and a
// .spc file is still checked by its content.
TEST(Playlist, FolderGivesItsSpcFilesInNameOrderAndSkipsTheRest) {
    const ScratchDir dir;
    const std::filesystem::path music = dir.path() / "music";
    std::filesystem::create_directories(music / "sub");
    const SpcImage spc;
    for (const char* name : {"b.spc", "a.spc", "C.SPC", "sub/deeper.spc"}) spc.writeTo((music / name).string());
    writeFile((music / "notes.txt").string(), std::string_view("hello"));
    writeFile((music / "game.spc").string(), sampleBytes("sample.sfc"));  // a ROM image by any name
    writeFile((music / "game.sfc").string(), sampleBytes("sample.sfc"));
    // The working directory changes for the rest of the test, so the relative operand "music" is
    // found in the scratch folder.
    const WorkingDirectory inside(dir.path());
    writeFile("Travik.ini", std::string_view(""));  // even where ROM images are taken, none is played

    const Built built = build({"music"});
    // C.SPC comes before a.spc, so names are sorted by byte value, not with case folded. The notes
    // follow the same order.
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

    // Order and duplicates are kept, and a missing operand gives a note. A named ROM file is
    // judged by its content, not by its .sfc suffix as in a folder.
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
    // The members are stored out of order on purpose. x.txt is dropped without a note, since the
    // only note expected is for d/set.rsn.
    writeSet(dir, "set.rsn", SetFormat::Rar, {{"b.spc", b}, {"x.txt", {'x'}}, {"a.spc", a}});
    std::filesystem::create_directory("d");
    // This copy can only be reached through the folder scan, where the .rsn name alone causes it
    // to be skipped.
    std::filesystem::copy_file("set.rsn", "d/set.rsn");

    std::vector<std::string> notes;
    const std::vector<Track> tracks = buildPlaylist({"set.rsn", "d"}, [&](const std::string& note) { notes.push_back(note); });
    ASSERT_EQ(tracks.size(), 2u);
    // member names the entry inside the archive, while path stays the archive itself.
    EXPECT_EQ(tracks[0].member, "a.spc");
    EXPECT_EQ(tracks[1].member, "b.spc");
    for (const Track& track : tracks) {
        EXPECT_EQ(track.path, "set.rsn");
        // Each track carries its bytes, taken from the one reading of the archive.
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
    // A 60 s play length plus a 10000 ms fade gives 70 s.
    EXPECT_EQ(tracks[0].tagged->total(), std::chrono::seconds(70));  // "060" and "10000"
}

// The sample SPC file with a tag of "060" seconds and a fade of "10000" ms.
void writeSample(const std::string& path) { writeFile(path, sampleBytes("sample.spc")); }

TEST(Playlist, AnM3uGivesFilesAndFoldersWithItsLengths) {
    const ScratchDir dir;
    for (const char* folder : {"lists", "songs", "album"}) std::filesystem::create_directory(dir.path() / folder);
    const SpcImage untaggedSpc;
    writeSample(dir.file("songs/one.spc"));
    untaggedSpc.writeTo(dir.file("songs/two.spc"));
    writeSample(dir.file("album/b.spc"));
    untaggedSpc.writeTo(dir.file("album/a.spc"));
    writeFile(dir.file("album/rom.spc"), sampleBytes("sample.sfc"));
    writeFile(dir.file("lists/Mix.M3U"), std::string_view("\xEF\xBB\xBF#EXTM3U\r\n"
                                                          "#EXTINF:42,One\r\n"
                                                          "../songs/one.spc\r\n"
                                                          "#EXTINF:30.5,The album\r\n"
                                                          "../album\r\n"
                                                          "#EXTINF:9,Gone\r\n"
                                                          "missing.spc\r\n"
                                                          "../songs/two.spc\r\n"
                                                          "../songs/one.spc\r\n"
                                                          "http://host/x.spc\r\n"));
    // Relative entries are found from the playlist's folder, not from here.
    std::filesystem::create_directory(dir.path() / "elsewhere");
    // The playlist is read from elsewhere, so joined paths such as "../lists/../songs/one.spc"
    // show that entries are resolved from the playlist's folder, left unnormalised.
    const WorkingDirectory inside(dir.path() / "elsewhere");

    const Built built = build({"../lists/Mix.M3U"});
    // The folder entry expands in name order, a.spc then b.spc, and both take its 30.5 s length.
    EXPECT_EQ(built.paths, (Paths{"../lists/../songs/one.spc", "../lists/../album/a.spc", "../lists/../album/b.spc",
                                  "../lists/../songs/two.spc", "../lists/../songs/one.spc"}));
    // The folder's length goes to each of its tracks; an entry without one has none.
    EXPECT_EQ(built.listed, (std::vector<long long>{42000, 30500, 30500, -1, -1}));
    // The playlist's length wins over the tag's 70 s and over the 180 s default.
    EXPECT_EQ(built.played, (std::vector<Millis>{std::chrono::seconds(42), Millis(30500), Millis(30500),
                                                 std::chrono::seconds(180), std::chrono::seconds(70)}));
    // The rom.spc note comes first because the album entry precedes missing.spc. Only the URL note
    // carries a playlist line number.
    EXPECT_EQ(built.notes, (Paths{"skipping ../lists/../album/rom.spc: not an SPC file",
                                  "skipping ../lists/missing.spc: no such file or folder",
                                  "../lists/Mix.M3U line 10: skipping http://host/x.spc: a URL, not a file"}));
}

TEST(Playlist, EachPlaylistIsReadOnce) {
    const ScratchDir dir;
    const WorkingDirectory inside(dir.path());
    std::filesystem::create_directory("lists");
    const SpcImage spc;
    for (const char* name : {"a.spc", "lists/ping.spc", "lists/pong.spc"}) spc.writeTo(name);
    // self.m3u yields a.spc, its own name (skipped), then a.spc again.
    writeFile("self.m3u", std::string_view("a.spc\nself.m3u\na.spc\n"));
    // The second names the first by another path to the same file.
    writeFile("lists/ping.m3u8", std::string_view("ping.spc\npong.m3u8\n"));
    // pong names ping through "../lists/", so a playlist is recognised as the same file, not as
    // the same string.
    writeFile("lists/pong.m3u8", std::string_view("pong.spc\n../lists/ping.m3u8\n"));
    const struct {
        const char* name;
        std::vector<std::string> operands;
        Paths paths;
        Paths notes;
    } cases[] = {
        {"names itself", {"self.m3u"}, {"a.spc", "a.spc"}, {"skipping self.m3u: this playlist was read already"}},
        {"two name each other",
         {"lists/ping.m3u8"},
         {"lists/ping.spc", "lists/pong.spc"},
         {"skipping lists/../lists/ping.m3u8: this playlist was read already"}},
        {"named twice on the command line",
         {"self.m3u", "./self.m3u"},
         {"a.spc", "a.spc"},
         {"skipping self.m3u: this playlist was read already", "skipping ./self.m3u: this playlist was read already"}},
    };
    // Case 3 reads self.m3u after case 1 already did, without a note on its first operand, so the
    // read-once record starts fresh for each buildPlaylist call.
    for (const auto& c : cases) {
        const Built built = build(c.operands);
        EXPECT_EQ(built.paths, c.paths) << c.name;
        EXPECT_EQ(built.notes, c.notes) << c.name;
    }
}

TEST(Playlist, ANestedPlaylistKeepsItsOwnLengths) {
    const ScratchDir dir;
    const WorkingDirectory inside(dir.path());
    const SpcImage spc;
    spc.writeTo("x.spc");
    spc.writeTo("y.spc");
    writeFile("inner.m3u", std::string_view("#EXTINF:5,x\nx.spc\ny.spc\n"));
    writeFile("outer.m3u", std::string_view("#EXTINF:99,all\ninner.m3u\n"));
    // The inner playlist's 5 s stays with x.spc, and only y.spc, which has no length of its own,
    // takes the outer 99 s.
    const Built built = build({"outer.m3u"});
    EXPECT_EQ(built.paths, (Paths{"x.spc", "y.spc"}));
    EXPECT_EQ(built.listed, (std::vector<long long>{5000, 99000}));
}

TEST(Playlist, APlaylistThatCannotBeReadIsSkipped) {
    const ScratchDir dir;
    const WorkingDirectory inside(dir.path());
    SpcImage().writeTo("a.spc");
    writeFile("long.m3u", "a.spc\n" + std::string(9000, 'x') + "\n");
    const Built built = build({"long.m3u", "gone.m3u8", "a.spc"});
    EXPECT_EQ(built.paths, (Paths{"a.spc"}));
    // A missing playlist gets the same note as any missing file.
    EXPECT_EQ(built.notes, (Paths{"skipping long.m3u: line 2 is longer than 8192 bytes",
                                  "skipping gone.m3u8: no such file or folder"}));
}

TEST(Playlist, TagTextCannotSteerTheTerminal) {
    // The buffer holds an escape byte, a 0x85 byte, a NUL and a byte after the NUL, and it is
    // passed with its full size.
    const char title[8] = {'\x1b', '[', '2', 'J', '\x85', 'A', '\0', 'B'};
    // Both marked bytes become '?', and output stops at the NUL, so 'B' is lost.
    EXPECT_EQ(terminalSafe(title, sizeof title), "?[2J?A");
    // With no NUL and nothing to replace, all four bytes come back as given.
    EXPECT_EQ(terminalSafe("full", 4), "full");
}

}  // namespace
