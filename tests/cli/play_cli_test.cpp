// The built `travik-cli play` against the simulated board: without a
// terminal, with a pulled cable, with Ctrl-C, and with keys typed on a
// pseudo-terminal.

#include "cli_runner.h"
#include "media_fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

// Compiled-in folder holding sample.spc, which songFile copies for every song in these tests.
const std::string kSamples = TRAVIK_SAMPLES_DIR;

// Reads the whole file as bytes through stream iterators.
Bytes sampleSpc() {
    std::ifstream in(kSamples + "/sample.spc", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sample with its own title and a tagged play time ("000": none).
Bytes songFile(const std::string& title, const char seconds[4]) {
    Bytes spc = sampleSpc();
    // Zeroes the 32 bytes from 0x2E up to 0x4E before the copy, so a short title leaves none of
    // the sample's old title behind. Titles must fit in those 32 bytes.
    std::fill(spc.begin() + 0x2E, spc.begin() + 0x4E, 0);
    std::copy(title.begin(), title.end(), spc.begin() + 0x2E);
    // Copies three digits of seconds and not the array's terminator. "060" is 60 s, which
    // KeysOnATerminal shows as 1:10 once the 10 s fade is added.
    std::memcpy(spc.data() + 0xA9, seconds, 3);
    return spc;
}

// Prepends "play", so callers pass only its options and paths. The scratch folder is given for
// both of runCli's folder arguments.
CliResult play(const ScratchDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), "play");
    return runCli({TRAVIK_CLI_PATH, std::move(args), dir.path(), dir.path()});
}

// Lines of `text` that begin with '['.
std::vector<std::string> trackLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // When no newline remains, end is npos and end - start wraps to a huge count, so substr
        // takes the rest of the text as the last line.
        const std::string line = text.substr(start, end - start);
        if (line.starts_with("[")) lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The folder expands to its .spc files in name order, so 1.spc comes before 2.spc even though it
// was written second. A file named after the folder keeps its place. readme.txt is skipped with a
// note on stderr, and "(0:00)" follows from the "000" tags.
TEST(PlayCli, WithoutATerminalItWorksThroughTheList) {
    const ScratchDir dir;
    std::filesystem::create_directory(dir.path() / "music");
    dir.write("music/2.spc", songFile("Second", "000"));
    dir.write("music/1.spc", songFile("First", "000"));
    dir.write("music/readme.txt", {'h', 'i'});
    dir.write("third.spc", songFile("Third", "000"));
    const CliResult r = play(dir, {"--cable", "sim", "--seconds", "0", "music", "third.spc"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(trackLines(r.out), (std::vector<std::string>{
                                     "[1/3] First - Travik Sample Sounds (0:00) music/1.spc",
                                     "[2/3] Second - Travik Sample Sounds (0:00) music/2.spc",
                                     "[3/3] Third - Travik Sample Sounds (0:00) third.spc",
                                 }));
    EXPECT_EQ(r.err, "travik-cli: play: skipping music/readme.txt: not a .spc file\n");
}

// Playlist entries resolve against the playlist's own folder, shown as "../lists/...". The BOM and
// CRLF endings are accepted, and the #EXTINF length of 1 s covers both songs of the folder but not
// third.spc. A missing entry and the playlist naming itself are skipped, and the escape byte is
// printed as the text \033 rather than sent raw.
TEST(PlayCli, PlaysAnM3uFromItsOwnFolderWithItsLengths) {
    const ScratchDir dir;
    for (const char* folder : {"music", "lists", "elsewhere"}) std::filesystem::create_directory(dir.path() / folder);
    dir.write("music/1.spc", songFile("First", "060"));  // the playlist's 1 s wins over the tag's 70 s
    dir.write("music/2.spc", songFile("Second", "000"));
    dir.write("third.spc", songFile("Third", "000"));
    const std::string playlist = "\xEF\xBB\xBF#EXTM3U\r\n"
                                 "#EXTINF:1,Both songs\r\n"
                                 "../music\r\n"
                                 "missing.spc\r\n"
                                 "../third.spc\r\n"
                                 "mix.m3u8\r\n"
                                 "\x1b[2Jgone.spc\r\n";
    dir.write("lists/mix.m3u8", Bytes(playlist.begin(), playlist.end()));
    // The working directory is "elsewhere", so entries could only resolve correctly against the
    // playlist's folder.
    const CliResult r = runCli({TRAVIK_CLI_PATH,
                                {"play", "--cable", "sim", "--seconds", "0", "../lists/mix.m3u8"},
                                dir.path(),
                                dir.path() / "elsewhere"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(trackLines(r.out), (std::vector<std::string>{
                                     "[1/3] First - Travik Sample Sounds (0:01) ../lists/../music/1.spc",
                                     "[2/3] Second - Travik Sample Sounds (0:01) ../lists/../music/2.spc",
                                     "[3/3] Third - Travik Sample Sounds (0:00) ../lists/../third.spc",
                                 }));
    EXPECT_EQ(r.err,
              "travik-cli: play: skipping ../lists/missing.spc: no such file or folder\n"
              "travik-cli: play: skipping ../lists/mix.m3u8: this playlist was read already\n"
              "travik-cli: play: skipping ../lists/\\033[2Jgone.spc: no such file or folder\n");
}

// The same seed must give the same order on both runs. That order must differ from the order given
// and still hold each file exactly once.
TEST(PlayCli, ShuffleWithASeedRepeatsItsOrder) {
    const ScratchDir dir;
    std::vector<std::string> args = {"--cable", "sim", "--seconds", "0", "--shuffle", "--seed", "7"};
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
        dir.write(std::string(name) + ".spc", songFile(name, "000"));
        args.push_back(std::string(name) + ".spc");
    }
    const CliResult first = play(dir, args);
    const CliResult again = play(dir, args);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::vector<std::string> order = trackLines(first.out);
    EXPECT_EQ(order, trackLines(again.out));
    ASSERT_EQ(order.size(), 6u);
    std::vector<std::string> files;
    // The file is the text after the last space, which works because these names hold no spaces.
    for (const std::string& line : order) files.push_back(line.substr(line.rfind(' ') + 1));
    EXPECT_NE(files, (std::vector<std::string>{"a.spc", "b.spc", "c.spc", "d.spc", "e.spc", "f.spc"}));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a.spc", "b.spc", "c.spc", "d.spc", "e.spc", "f.spc"}));
}

// unplug-after=200000 lets the first session (131,840 payload bytes plus a few hundred) finish but
// cuts the second one, since two sessions need more than 263,680 bytes. So exactly one track line
// is printed and the error names track 2/3.
TEST(PlayCli, APulledCableMidListNamesTheTrack) {
    const ScratchDir dir;
    for (const char* name : {"a.spc", "b.spc", "c.spc"}) dir.write(name, songFile(name, "000"));
    // One SPC session is 131,840 payload bytes and a few hundred more.
    const CliResult r = play(dir, {"--cable=sim:unplug-after=200000", "--seconds=0", "a.spc", "b.spc", "c.spc"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(trackLines(r.out).size(), 1u) << r.out;
    EXPECT_EQ(r.err, "travik-cli: play: track 2/3 (b.spc): write err\n");
}

// Each of these must exit 2 and print the play usage. The cases are a non-numeric, too-large or
// missing --seconds, --seed with no --shuffle, --capture, no paths at all, and an empty wav= in
// the sim options.
TEST(PlayCli, UsageErrors) {
    const ScratchDir dir;
    dir.write("a.spc", songFile("A", "000"));
    const std::vector<std::vector<std::string>> cases = {
        {"a.spc", "--seconds", "x"}, {"a.spc", "--seconds", "86401"}, {"a.spc", "--seconds"},
        {"--seed", "3", "a.spc"},    {"--capture", "c", "a.spc"},      {},
        {"--cable", "sim:wav=", "a.spc"},
    };
    for (const auto& args : cases) {
        const CliResult r = play(dir, args);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(args) << r.err;
        EXPECT_NE(r.err.find("Usage: travik-cli play"), std::string::npos);
    }
}

// A missing path is only skipped; the run fails with exit 1 once nothing is left to play.
TEST(PlayCli, NothingToPlayFails) {
    const ScratchDir dir;
    const CliResult r = play(dir, {"--cable", "sim", "missing.spc"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "travik-cli: play: skipping missing.spc: no such file or folder\ntravik-cli: play: nothing to play\n");
}

// Reads the WAV's data and says whether any sample is not zero.
bool wavHasSound(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Skips 44 bytes of header before the samples. Any non-zero byte counts as sound, so silence
    // must be all zeros.
    return bytes.size() > 44 && std::any_of(bytes.begin() + 44, bytes.end(), [](std::uint8_t b) { return b != 0; });
}

// True once `pid` catches SIGINT (its SigCgt mask in /proc), within 20 s.
bool waitForInterruptHandler(pid_t pid) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < giveUp) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            // substr(7) drops "SigCgt:" and stoull skips the leading whitespace. Bit n-1 of the
            // hex mask stands for signal n.
            if (line.starts_with("SigCgt:") && (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGINT - 1))) != 0) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// At 40,000 bytes a second the first upload takes about 3.3 s. Ctrl-C 300 ms in must let it
// finish, so the child lives on for more than a second, exits 0, prints no track line, and leaves
// a WAV with sound in it.
TEST(PlayCli, CtrlCQuitsAfterTheCurrentUpload) {
    const ScratchDir dir;
    dir.write("tone.spc", songFile("Tone", "000"));
    Bytes quiet = songFile("Quiet", "000");
    quiet[0x100 + 0x0204] = 0;  // never keys a voice on
    dir.write("quiet.spc", quiet);
    // 131,840 wire bytes at 40,000 a second: the first upload takes 3.3 s.
    const CliProcess child = startCli({TRAVIK_CLI_PATH,
                                       {"play", "--cable", "sim:rate=40000,wav=out.wav,seconds=1", "--seconds", "0",
                                        "tone.spc", "quiet.spc"},
                                       dir.path(),
                                       dir.path()});
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(waitForInterruptHandler(child.pid)) << "play never took over Ctrl-C";
    // The pause lets the signal land mid-upload rather than before it starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the upload
    ::kill(child.pid, SIGINT);
    const auto started = std::chrono::steady_clock::now();
    const CliResult r = finishCli(child);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << "the upload ran on";
    EXPECT_TRUE(trackLines(r.out).empty()) << r.out;
    // The board got the whole first image (it rendered it) and never the second.
    EXPECT_TRUE(std::filesystem::exists(dir.file("out.wav")));
    EXPECT_TRUE(wavHasSound(dir.file("out.wav")));
}

// travik-cli on a pseudo-terminal: what it writes, and keys typed to it.
class PtyPlayer {
public:
    // argv and envp are built as pointers into strings that outlive forkpty, so the child only
    // calls chdir, execve and _exit. It exits 127 if either call fails. If forkpty fails, m_pid
    // stays negative and started() reports false.
    PtyPlayer(const ScratchDir& dir, const std::vector<std::string>& args) {
        std::vector<std::string> all = args;
        all.insert(all.begin(), {TRAVIK_CLI_PATH, "play"});
        std::vector<char*> argv;
        for (std::string& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = cliEnvironment();
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string cwd = dir.path().string();
        m_pid = ::forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            if (::chdir(cwd.c_str()) != 0) ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    // Kills and reaps a child that finish() did not reap, so a failed assertion leaves no player
    // running and no zombie behind.
    ~PtyPlayer() {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0) ::close(m_master);
    }

    bool started() const { return m_pid > 0; }

    // Reads until `count` occurrences of `text` have been written, or 20 s pass.
    bool waitFor(const std::string& text, std::size_t count = 1) {
        // Occurrences are counted over all output so far, so count 2 waits for the text's second
        // appearance.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (occurrences(text) < count) {
            if (std::chrono::steady_clock::now() > giveUp || !readSome()) return false;
        }
        return true;
    }
    // A failing ASSERT here returns only from type, not from the test.
    void type(char key) { ASSERT_EQ(::write(m_master, &key, 1), 1); }

    // The exit code once it ends within 20 s; -1 otherwise.
    int finish() {
        // Keeps draining the terminal while it waits for exit, because a child blocked writing to
        // a full pseudo-terminal would never end. A child that ends by a signal gives -1 through
        // WIFEXITED.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < giveUp) {
            readSome();
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return -1;
    }

    std::size_t occurrences(const std::string& text) const {
        std::size_t count = 0;
        // Searching again from at + 1 also counts overlapping matches.
        for (std::size_t at = m_output.find(text); at != std::string::npos; at = m_output.find(text, at + 1)) ++count;
        return count;
    }
    const std::string& output() const { return m_output; }

private:
    bool readSome() {
        struct pollfd fd = {m_master, POLLIN, 0};
        // A timeout or poll error counts as still running. Only a read that returns 0 or less
        // reports the child gone.
        if (::poll(&fd, 1, 100) <= 0) return true;
        char buffer[4096];
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        if (got <= 0) return false;  // the child has gone
        m_output.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    // Child pid, or -1 when forkpty failed.
    pid_t m_pid = -1;
    // Master side of the pseudo-terminal, used for reading output and typing keys.
    int m_master = -1;
    // Set by finish() once waitpid has collected the child, so the destructor does not kill it.
    bool m_reaped = false;
    // Everything read from the terminal so far, kept so that counts cover the whole run.
    std::string m_output;
};

TEST(PlayCli, KeysOnATerminal) {
    const ScratchDir dir;
    dir.write("1.spc", songFile("One", "060"));
    dir.write("2.spc", songFile("Two", "120"));
    PtyPlayer player(dir, {"--cable", "sim", "1.spc", "2.spc"});
    ASSERT_TRUE(player.started());
    // The status line: track, title and game, elapsed and total (tag plus the 10 s fade).
    const std::string one = "[1/2] One - Travik Sample Sounds  0:00 / 1:10";
    const std::string two = "[2/2] Two - Travik Sample Sounds  0:00 / 2:10";
    ASSERT_TRUE(player.waitFor(one)) << player.output();
    player.type('n');
    ASSERT_TRUE(player.waitFor(two)) << player.output();
    player.type('p');
    // After 'p' the first track's line must appear a second time, and after 'r' a third.
    ASSERT_TRUE(player.waitFor(one, 2)) << player.output();
    player.type('r');
    ASSERT_TRUE(player.waitFor(one, 3)) << player.output();
    player.type('x');  // not a key of ours
    player.type('q');
    EXPECT_EQ(player.finish(), 0) << player.output();
    // Track two's line appears exactly once, so neither 'p', 'r' nor the unknown 'x' went forward
    // again.
    EXPECT_EQ(player.occurrences(two), 1u);
    // Carriage return plus the erase-line escape rewrite the status line in place instead of
    // printing new lines.
    EXPECT_NE(player.output().find("\r\033[K[1/2] One"), std::string::npos) << "the line is rewritten in place";
}

}  // namespace
