// The m3u / m3u8 reader: entries, #EXTINF lengths, line ends, the BOM,
// comments, URLs, relative entries, and what it refuses.

#include "m3u_playlist.h"
#include "media_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace std::string_literals;

// An entry as "location" or "location @ milliseconds".
std::vector<std::string> described(const M3uPlaylist& playlist) {
    std::vector<std::string> out;
    for (const M3uEntry& entry : playlist.entries) {
        out.push_back(entry.location + (entry.length ? " @ " + std::to_string(entry.length->count()) : ""));
    }
    return out;
}

// A note as "line: text".
std::vector<std::string> described(const std::vector<M3uNote>& notes) {
    std::vector<std::string> out;
    for (const M3uNote& note : notes) out.push_back(std::to_string(note.line) + ": " + note.text);
    return out;
}

using Lines = std::vector<std::string>;

TEST(M3uPlaylist, ParsesEntriesLengthsAndComments) {
    const struct {
        const char* name;
        std::string text;
        std::string folder;
        Lines entries;
        Lines notes;
    } cases[] = {
        {"plain list, no header", "a.spc\nb.spc\n", "", {"a.spc", "b.spc"}, {}},
        {"#EXTINF goes to the next entry only", "#EXTM3U\n#EXTINF:95,One\na.spc\nb.spc\n", "",
         {"a.spc @ 95000", "b.spc"}, {}},
        {"CR LF line ends", "#EXTM3U\r\n#EXTINF:10,T\r\na.spc\r\nb.spc\r\n", "", {"a.spc @ 10000", "b.spc"}, {}},
        {"a BOM before the first line", "\xEF\xBB\xBF#EXTM3U\na.spc\n", "", {"a.spc"}, {}},
        {"a BOM before an entry", "\xEF\xBB\xBF" "a.spc\n", "", {"a.spc"}, {}},
        {"no length: negative, empty, zero, not digits",
         "#EXTINF:-1,x\na\n#EXTINF:,y\nb\n#EXTINF:0,z\nc\n#EXTINF:abc\nd\n#EXTINF:\ne\n", "",
         {"a", "b", "c", "d", "e"}, {}},
        {"decimals to the millisecond", "#EXTINF:2.5,x\na\n#EXTINF:1.2345\nb\n#EXTINF:3.,x\nc\n#EXTINF:.5\nd\n", "",
         {"a @ 2500", "b @ 1234", "c @ 3000", "d @ 500"}, {}},
        {"24 hours at most", "#EXTINF:86400,x\na\n#EXTINF:86401,x\nb\n#EXTINF:99999999999999999999\nc\n", "",
         {"a @ 86400000", "b", "c"}, {}},
        {"attributes before the comma, lower case", "#extinf:30 tvg-id=\"x\",Name\na\n", "", {"a @ 30000"}, {}},
        {"comments and blank lines between", "# hand-made\n\n  \t\n#EXTINF:7,t\n# between\n\na\n", "",
         {"a @ 7000"}, {}},
        {"spaces and tabs around a line", "  a.spc \t\n\t#EXTINF:4,x \nb\n", "", {"a.spc", "b @ 4000"}, {}},
        {"last line without a line end", "a\nb", "", {"a", "b"}, {}},
        {"relative entries join the folder, absolute ones stay", "a.spc\n../b.spc\n/abs/c.spc\nsub\n",
         "/music/lists", {"/music/lists/a.spc", "/music/lists/../b.spc", "/abs/c.spc", "/music/lists/sub"}, {}},
        {"a relative folder", "a.spc\n", "lists", {"lists/a.spc"}, {}},
        {"URLs are left out with their #EXTINF",
         "#EXTINF:5,u\nhttp://host/a.spc\nb\nfile:///c.spc\nc:/d.spc\n://e\n", "",
         {"b", "c:/d.spc", "://e"},
         {"2: skipping http://host/a.spc: a URL, not a file", "4: skipping file:///c.spc: a URL, not a file"}},
        {"a line holding NUL", "#EXTINF:5,x\na\0b\nc\n"s, "", {"c"}, {"2: skipped: holds a NUL byte"}},
        {"only comments", "#EXTM3U\n#EXTINF:5,x\n", "", {}, {}},
        {"empty", "", "", {}, {}},
    };
    for (const auto& c : cases) {
        std::string error;
        const std::optional<M3uPlaylist> playlist = parseM3u(c.text, c.folder, error);
        ASSERT_TRUE(playlist) << c.name << ": " << error;
        EXPECT_EQ(described(*playlist), c.entries) << c.name;
        EXPECT_EQ(described(playlist->notes), c.notes) << c.name;
    }
}

TEST(M3uPlaylist, KeepsTitleAndLineOfEachEntry) {
    std::string error;
    const auto playlist = parseM3u("#EXTM3U\r\n\r\n#EXTINF:61, Title, with comma \r\nsong.spc\r\nnext.spc\r\n", "", error);
    ASSERT_TRUE(playlist) << error;
    ASSERT_EQ(playlist->entries.size(), 2u);
    EXPECT_EQ(playlist->entries[0].title, "Title, with comma");
    EXPECT_EQ(playlist->entries[0].line, 4u);
    EXPECT_EQ(playlist->entries[1].title, "");
    EXPECT_EQ(playlist->entries[1].line, 5u);
}

TEST(M3uPlaylist, RefusesAbsurdText) {
    const struct {
        const char* name;
        std::string text;
        std::string error;  // empty: accepted
    } cases[] = {
        {"a line of 8192 bytes", std::string(8192, 'a'), ""},
        {"and its CR", std::string(8192, 'a') + "\r\n", ""},
        {"a line of 8193 bytes", "ok\n" + std::string(8193, 'a') + "\n", "line 2 is longer than 8192 bytes"},
        {"1 MiB in all", std::string(1048576, '\n'), ""},
        {"a byte over 1 MiB", std::string(1048577, '\n'), "the playlist is larger than 1 MiB"},
    };
    for (const auto& c : cases) {
        std::string error;
        const bool parsed = parseM3u(c.text, "", error).has_value();
        EXPECT_EQ(parsed, c.error.empty()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(M3uPlaylist, ReadsAFileFromItsOwnFolder) {
    const ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "lists");
    writeFile(dir.file("lists/mix.m3u8"), std::string_view("#EXTINF:12,x\r\nsong.spc\r\n/abs.spc\r\n"));
    std::string error;
    const auto playlist = readM3u(dir.file("lists/mix.m3u8"), error);
    ASSERT_TRUE(playlist) << error;
    EXPECT_EQ(described(*playlist), (Lines{dir.file("lists/song.spc") + " @ 12000", "/abs.spc"}));

    const WorkingDirectory inside(dir.path());
    const auto relative = readM3u("lists/mix.m3u8", error);
    ASSERT_TRUE(relative) << error;
    EXPECT_EQ(described(*relative), (Lines{"lists/song.spc @ 12000", "/abs.spc"}));
}

TEST(M3uPlaylist, RefusesFilesItShouldNotRead) {
    const ScratchDir dir;
    const WorkingDirectory inside(dir.path());
    ASSERT_EQ(::mkfifo("pipe.m3u", 0600), 0);  // no writer: a read would wait forever
    writeSparseFile("huge.m3u", 2u << 20, {{0, 'a'}});
    std::filesystem::create_directory("folder.m3u");
    const struct {
        const char* path;
        std::string error;
    } cases[] = {
        {"pipe.m3u", "cannot be read (a FIFO, not a regular file)"},
        {"huge.m3u", "the playlist is larger than 1 MiB"},
        {"folder.m3u", "cannot be read (Is a directory)"},
        {"gone.m3u", "cannot be read (No such file or directory)"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(readM3u(c.path, error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
}

TEST(M3uPlaylist, KnowsPlaylistsByExtension) {
    const struct {
        const char* path;
        bool playlist;
    } cases[] = {
        {"a.m3u", true},      {"A.M3U8", true},      {"dir/b.M3u", true}, {"a.m3u9", false}, {"a.m3", false},
        {"a.m3u.spc", false}, {"m3u", false},        {".m3u", false},     {"dir.m3u/a.spc", false},
        {"a.pls", false},     {"a.m3u88", false},
    };
    for (const auto& c : cases) EXPECT_EQ(hasPlaylistExtension(c.path), c.playlist) << c.path;
}

}  // namespace
