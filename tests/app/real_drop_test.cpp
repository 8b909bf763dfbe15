// One real drop on a real X server: Xvfb with the xcb platform, a separate
// drag-source process standing in for a file manager, and xdotool at the
// mouse. The file is dragged onto the window by XDND, Play is clicked with the
// pointer, then Close; the cable's capture, fed through a simulated board,
// must hold exactly the staged bytes.
#include "capture_cable.h"
#include "cli_runner.h"
#include "pattern_bytes.h"
#include "scratch_dir.h"
#include "evp_sha256.h"
#include "sim_board.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kDeadline = 60s;  // generous: the sanitizer builds start slowly

// The main window's controls in pixels (base units 7 x 13): Play at 4,213
// 72 x 23, Close at 179,213 61 x 23; the points are their centres.
constexpr int kPlayX = 40, kPlayY = 224;
constexpr int kCloseX = 209, kCloseY = 224;

// A child process that is ended (if still running) and reaped at scope exit.
class Child {
public:
    Child(const std::string& program, std::vector<std::string> args, const std::filesystem::path& dir,
          const std::filesystem::path& cwd = {})
        : m_outputs(dir) {
        std::filesystem::create_directories(dir);
        m_process = startCli({program, std::move(args), dir, cwd});
    }
    ~Child() {
        if (m_process.pid > 0 && !m_reaped) {
            ::kill(m_process.pid, SIGTERM);
            finishCli(m_process);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_process.pid > 0; }
    std::string out() const { return readText(m_outputs / "cli.stdout"); }

    // Waits for the child to exit on its own; nullopt when it did not in time.
    std::optional<CliResult> wait(std::chrono::seconds limit = kDeadline) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            int status = 0;
            const pid_t done = ::waitpid(m_process.pid, &status, WNOHANG);
            if (done == m_process.pid) {
                m_reaped = true;
                CliResult result;
                result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                result.out = readText(m_outputs / "cli.stdout");
                result.err = readText(m_outputs / "cli.stderr");
                return result;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

private:
    std::filesystem::path m_outputs;
    CliProcess m_process;
    bool m_reaped = false;
};

// Runs a command to its end (xdotool), at most until the deadline.
CliResult run(const ScratchDir& dir, const std::string& name, const std::vector<std::string>& args) {
    Child child("/usr/bin/timeout", args, dir.path() / name);
    const auto result = child.wait();
    return result ? *result : CliResult{};
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The simulated board's report on a capture file, once the file holds a
// closed upload.
std::optional<SimReport> replayCapture(const std::string& path) {
    std::string error;
    const auto records = readCaptureFile(path, error);
    if (!records) return std::nullopt;
    SimBoard board;
    for (const auto& record : *records) board.feed(record);
    return board.report();
}

}  // namespace

TEST(RealDrop, FileDraggedOntoTheWindowIsWhatPlaySends) {
    ScratchDir dir;
    // The window starts in its own folder with Travik.ini; the file sits
    // elsewhere and has a name that is not UTF-8 (Shift_JIS).
    const std::filesystem::path cwd = dir.path() / "cwd";
    std::filesystem::create_directories(cwd);
    dir.write("cwd/Travik.ini", {});
    const Bytes rom = patternBytes(0x30000, 11);
    const std::string file = dir.write("game_\x83\x51.sfc", rom);
    const std::string capture = (dir.path() / "capture.bin").string();

    // The X server picks a free display and tells its number.
    Child xvfb("/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
               dir.path() / "xvfb");
    ASSERT_TRUE(xvfb.started());
    std::string display;
    for (const auto end = Clock::now() + kDeadline; Clock::now() < end && display.empty();) {
        const std::string out = xvfb.out();
        if (out.ends_with('\n')) display = ":" + trimmed(out);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);

    Child travik(TRAVIK_EXECUTABLE, {"--cable", "sim", "--capture", capture}, dir.path() / "travik", cwd);
    Child source(TRAVIK_DRAG_SOURCE, {file}, dir.path() / "source");
    ASSERT_TRUE(travik.started() && source.started());

    const auto windowId = [&](const std::string& name, const std::string& title) {
        return trimmed(run(dir, name, {"20", "xdotool", "search", "--sync", "--onlyvisible", "--name",
                                       "^" + title + "$"}).out);
    };
    const std::string window = windowId("find-window", "Velmora");
    const std::string sourceWindow = windowId("find-source", "travik drag source");
    ASSERT_FALSE(window.empty()) << "no travik window";
    ASSERT_FALSE(sourceWindow.empty()) << "no drag source window";

    // Press on the source, move over the window in steps (each XDND position
    // waits for the window's answer), release over the information field.
    const CliResult drag = run(dir, "drag",
        {"20", "xdotool", "mousemove", "--window", sourceWindow, "50", "50", "sleep", "0.3",
         "mousedown", "1", "sleep", "0.3",
         "mousemove", "--window", window, "100", "90", "sleep", "0.3",
         "mousemove", "--window", window, "110", "100", "sleep", "0.3",
         "mousemove", "--window", window, "120", "110", "sleep", "0.3",
         "mousemove", "--window", window, "125", "115", "sleep", "1",
         "mouseup", "1"});
    ASSERT_EQ(drag.exitCode, 0) << drag.err;
    std::string action;
    for (const auto end = Clock::now() + kDeadline; Clock::now() < end && action.empty();) {
        const std::string out = source.out();
        if (out.ends_with('\n')) action = trimmed(out);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(action, "copy") << "the window's answer to the drag";

    const CliResult play = run(dir, "play",
        {"20", "xdotool", "mousemove", "--window", window, std::to_string(kPlayX), std::to_string(kPlayY),
         "sleep", "0.2", "click", "1"});
    ASSERT_EQ(play.exitCode, 0) << play.err;

    std::optional<SimReport> report;
    for (const auto end = Clock::now() + kDeadline; Clock::now() < end;) {
        report = replayCapture(capture);
        if (report && report->closed()) break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(report && report->closed()) << "no whole upload reached the cable";

    const CliResult close = run(dir, "close",
        {"20", "xdotool", "mousemove", "--window", window, std::to_string(kCloseX), std::to_string(kCloseY),
         "sleep", "0.2", "click", "1"});
    ASSERT_EQ(close.exitCode, 0) << close.err;
    const auto ended = travik.wait();
    ASSERT_TRUE(ended) << "the window did not close";
    EXPECT_EQ(ended->exitCode, 0) << ended->err;

    // The board got the file's bytes, whole, in one closed ROM scan.
    EXPECT_EQ(report->image, SimImage::Rom);
    EXPECT_EQ(report->announcedBlocks, 3u);
    EXPECT_EQ(report->receivedBytes, rom.size());
    EXPECT_EQ(report->sha256, Sha256::hex(Sha256::of(rom)));
    EXPECT_TRUE(report->faults.empty());
}
