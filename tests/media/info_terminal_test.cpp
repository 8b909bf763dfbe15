// Control characters on their way to a terminal: travik-cli info prints the
// information text byte for byte into a pipe, and escaped onto a terminal (a
// pseudo-terminal here); diagnostics always show them escaped.
#include "cli_runner.h"
#include "media_fixtures.h"
#include "terminal_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

TEST(EscapeControls, ShowsControlCharactersAsLsDoes) {
    const struct {
        std::string text;
        std::string escaped;      // diagnostics
        std::string keepingLines; // info text on a terminal
    } cases[] = {
        {"plain name.spc", "plain name.spc", "plain name.spc"},
        {"\x1b[2J", "\\033[2J", "\\033[2J"},
        {"a\tb\r\nc", "a\\tb\\r\\nc", "a\tb\r\nc"},
        {std::string("\0\x01\x07\x08\x0b\x0c\x1f", 7), "\\000\\001\\a\\b\\v\\f\\037", "\\000\\001\\a\\b\\v\\f\\037"},
        {"del\x7f", "del\\177", "del\\177"},
        {"back\\slash", "back\\slash", "back\\slash"},
        {"\x81\x40\xe3\x81\x82 \x9b", "\x81\x40\xe3\x81\x82 \x9b", "\x81\x40\xe3\x81\x82 \x9b"},  // not C0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(escapeControls(c.text), c.escaped);
        EXPECT_EQ(escapeControls(c.text, LineControls::Keep), c.keepingLines);
    }
}

enum class Stdout { Pipe, Terminal };

struct Output {
    int exitCode = -1;
    std::string out;
};

// Runs `travik-cli info NAME` in `dir` with its stdout on a pipe or on a
// pseudo-terminal (raw, so the terminal adds no CR of its own); stderr goes
// to /dev/null.
Output runInfo(const ScratchDir& dir, const std::string& name, Stdout kind) {
    int readEnd = -1;
    int writeEnd = -1;
    if (kind == Stdout::Terminal) {
        termios raw{};
        cfmakeraw(&raw);
        if (::openpty(&readEnd, &writeEnd, nullptr, &raw, nullptr) != 0) return {};
    } else {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return {};
        readEnd = ends[0];
        writeEnd = ends[1];
    }
    const std::vector<std::string> environment = cliEnvironment();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(writeEnd, STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
        std::vector<char*> argv{const_cast<char*>(TRAVIK_CLI_PATH), const_cast<char*>("info"),
                                const_cast<char*>(name.c_str()), nullptr};
        std::vector<char*> envp;
        for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        ::execve(TRAVIK_CLI_PATH, argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(writeEnd);
    Output result;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(readEnd, buffer, sizeof buffer);
        if (got > 0) {
            result.out.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // end of the pipe, or EIO once the terminal's last writer is gone
        }
    }
    ::close(readEnd);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

// Tag text with ESC, BEL, DEL and a TAB in it.
constexpr char kRawText[] =
    "Game : \x1b]0;owned\x07\r\nTitle : Tab\there\x7f\r\nArtist : \r\nComment : \r\nTagType : other\r\n";
constexpr char kTerminalText[] =
    "Game : \\033]0;owned\\a\r\nTitle : Tab\there\\177\r\nArtist : \r\nComment : \r\nTagType : other\r\n";

TEST(InfoOutput, ByteExactIntoAPipeEscapedOntoATerminal) {
    ScratchDir dir;
    SpcImage().set(0x23, {27}).set(0x4E, "\x1b]0;owned\x07").set(0x2E, "Tab\there\x7f").set(0xD2, {1})
        .writeTo(dir.file("tag.spc"));

    const Output piped = runInfo(dir, "tag.spc", Stdout::Pipe);
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.out, kRawText);

    const Output shown = runInfo(dir, "tag.spc", Stdout::Terminal);
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.out, kTerminalText);
}

// A file name with control characters in it: the diagnostic shows it escaped.
TEST(InfoOutput, DiagnosticsShowControlCharactersInPathsEscaped) {
    ScratchDir dir;
    const std::string name = "gone\x1b[2J\x07.spc";
    const CliResult run = runCli(CliCommand{TRAVIK_CLI_PATH, {"info", name}, dir.path(), dir.path()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("travik-cli: info: gone\\033[2J\\a.spc: "), std::string::npos) << run.err;
}

}  // namespace
