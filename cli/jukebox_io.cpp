#include "jukebox_io.h"

#include "terminal_text.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>

// ---- time, keys and Ctrl-C ------------------------------------------------

namespace {

// Set up before the handler is installed and only read by it.
int g_wakeWrite = -1;
int g_wakeRead = -1;
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
bool g_terminalSaved = false;
int g_terminalFd = -1;
struct termios g_savedTerminal {};
struct sigaction g_previousAction {};

extern "C" void onJukeboxInterrupt(int) {
    if (g_interrupted.exchange(true)) {
        // The second Ctrl-C: out at once, leaving the terminal as it was.
        if (g_terminalSaved) tcsetattr(g_terminalFd, TCSANOW, &g_savedTerminal);
        _exit(130);
    }
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(g_wakeWrite, &byte, 1);
    errno = saved;
}

JukeboxCommand commandOf(char key) {
    switch (key) {
    case 'n': case 'N': return JukeboxCommand::Next;
    case 'p': case 'P': return JukeboxCommand::Previous;
    case 'r': case 'R': return JukeboxCommand::Replay;
    case 'q': case 'Q': return JukeboxCommand::Quit;
    default: return JukeboxCommand::None;
    }
}

}  // namespace

TerminalControls::TerminalControls(int keyFd) : m_keyFd(::isatty(keyFd) == 1 ? keyFd : -1) {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        g_wakeRead = fds[0];
        g_wakeWrite = fds[1];
    }
    if (m_keyFd >= 0 && tcgetattr(m_keyFd, &g_savedTerminal) == 0) {
        struct termios keys = g_savedTerminal;
        keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // ISIG stays: Ctrl-C still signals
        keys.c_cc[VMIN] = 0;
        keys.c_cc[VTIME] = 0;
        g_terminalFd = m_keyFd;
        g_terminalSaved = tcsetattr(m_keyFd, TCSANOW, &keys) == 0;
    }
    g_interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = onJukeboxInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &g_previousAction);
}

TerminalControls::~TerminalControls() {
    sigaction(SIGINT, &g_previousAction, nullptr);
    if (g_terminalSaved) tcsetattr(g_terminalFd, TCSANOW, &g_savedTerminal);
    g_terminalSaved = false;
    if (g_wakeRead >= 0) ::close(g_wakeRead);
    if (g_wakeWrite >= 0) ::close(g_wakeWrite);
    g_wakeRead = g_wakeWrite = -1;
}

Millis TerminalControls::now() {
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch());
}

bool TerminalControls::interrupted() { return g_interrupted.load(); }

JukeboxCommand TerminalControls::waitUntil(Millis deadline) {
    while (true) {
        if (interrupted()) return JukeboxCommand::Quit;
        const Millis left = deadline - now();
        if (left <= Millis(0)) return JukeboxCommand::None;
        struct pollfd fds[2] = {{g_wakeRead, POLLIN, 0}, {m_keyFd, POLLIN, 0}};
        const nfds_t count = m_keyFd >= 0 ? 2 : 1;
        const int ready = ::poll(fds, count, static_cast<int>(std::min<Millis::rep>(left.count() + 1, 60'000)));
        if (ready <= 0) continue;  // the deadline or EINTR; the loop looks again
        if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            char key = 0;
            const ssize_t got = ::read(m_keyFd, &key, 1);
            if (got == 1 && commandOf(key) != JukeboxCommand::None) return commandOf(key);
            if (got == 0 || (fds[1].revents & POLLHUP) != 0) m_keyFd = -1;  // the terminal went away
        }
    }
}

// ---- what the listener sees ------------------------------------------------

std::string counter(std::size_t number, std::size_t count) {
    return "[" + std::to_string(number) + "/" + std::to_string(count) + "] ";
}

std::string clockText(Millis time) {
    const long long total = std::chrono::duration_cast<std::chrono::seconds>(time).count();
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}

namespace {

// Title and game from the tag; without either, the file's (or member's) name.
std::string tagLabel(const Track& track) {
    if (track.title.empty() && track.game.empty()) {
        if (!track.member.empty()) return escapeControls(track.member);
        return terminalSafe(std::filesystem::path(track.path).filename().c_str(), std::string::npos);
    }
    if (track.title.empty()) return track.game;
    if (track.game.empty()) return track.title;
    return track.title + " - " + track.game;
}

}  // namespace

std::string trackLabel(const Track& track) {
    // An archive's member is named with its archive, tag or not.
    if (track.member.empty()) return tagLabel(track);
    const std::string tag = tagLabel(track);
    return tag == escapeControls(track.member) ? trackSource(track) : tag + ", " + trackSource(track);
}

StreamView::~StreamView() { endStatusLine(); }

namespace {

// The label cut so that the whole line fits the terminal: a line that wraps
// could no longer be rewritten in place.
std::string fitted(std::FILE* out, std::string label, std::size_t rest) {
    struct winsize size {};
    if (::ioctl(::fileno(out), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return label;
    const std::size_t room = size.ws_col > rest + 4 ? size.ws_col - rest - 1 : 3;
    if (label.size() > room) label = label.substr(0, room - 3) + "...";
    return label;
}

}  // namespace

void StreamView::status(const std::string& prefix, const Track& track, const std::string& suffix) {
    const std::string label = fitted(m_out, trackLabel(track), prefix.size() + suffix.size());
    std::fprintf(m_out, "\r\033[K%s%s%s", prefix.c_str(), label.c_str(), suffix.c_str());
    std::fflush(m_out);
    m_statusShown = true;
}

void StreamView::uploading(std::size_t number, std::size_t count, const Track& track, int percent) {
    if (!m_terminal) return;
    status(counter(number, count), track, "  uploading " + std::to_string(percent) + "%");
}

void StreamView::playing(std::size_t number, std::size_t count, const Track& track, Millis elapsed, Millis length) {
    if (m_terminal) {
        status(counter(number, count), track, "  " + clockText(elapsed) + " / " + clockText(length));
    } else if (elapsed == Millis(0)) {
        std::fprintf(m_out, "[%zu/%zu] %s (%s) %s\n", number, count, tagLabel(track).c_str(),
                     clockText(length).c_str(), trackSource(track).c_str());
    }
    std::fflush(m_out);
}

void StreamView::note(const std::string& text) {
    endStatusLine();
    // Notes carry file names and playlist lines: outside text.
    std::fprintf(m_notes, "travik-cli: play: %s\n", escapeControls(text).c_str());
    std::fflush(m_notes);
}

void StreamView::endStatusLine() {
    if (!m_statusShown) return;
    std::fputc('\n', m_out);
    std::fflush(m_out);
    m_statusShown = false;
}
