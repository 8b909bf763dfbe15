#pragma once
// The jukebox's terminal surroundings: the steady clock with keys from a
// terminal and Ctrl-C, and the status line or plain lines on standard output.

#include "jukebox.h"

#include <cstdio>
#include <memory>

// Keys n, p, r and q from `keyFd` when it is a terminal (switched to
// single-key input for the object's life); Ctrl-C through SIGINT. While one
// exists, a first Ctrl-C is noted and a second ends the process at once
// (exit 130), after putting the terminal back.
class TerminalControls : public JukeboxControls {
public:
    explicit TerminalControls(int keyFd);
    ~TerminalControls() override;
    TerminalControls(const TerminalControls&) = delete;
    TerminalControls& operator=(const TerminalControls&) = delete;

    Millis now() override;
    JukeboxCommand waitUntil(Millis deadline) override;
    bool interrupted() override;

private:
    int m_keyFd;  // -1: no keys
};

// On a terminal one status line, rewritten in place; otherwise one line per
// track. Notes go to `notes` (standard error).
class StreamView : public JukeboxView {
public:
    StreamView(std::FILE* out, bool terminal, std::FILE* notes) : m_out(out), m_terminal(terminal), m_notes(notes) {}
    ~StreamView() override;

    void uploading(std::size_t number, std::size_t count, const Track& track, int percent) override;
    void playing(std::size_t number, std::size_t count, const Track& track, Millis elapsed, Millis length) override;
    void note(const std::string& text) override;

private:
    void status(const std::string& prefix, const Track& track, const std::string& suffix);
    void endStatusLine();

    std::FILE* m_out;
    bool m_terminal;
    std::FILE* m_notes;
    bool m_statusShown = false;
};

// "[number/count] ".
std::string counter(std::size_t number, std::size_t count);
// "m:ss", or "h:mm:ss" from an hour on.
std::string clockText(Millis time);
// "Title - Game", leaving out an empty half; the file name when both are empty.
std::string trackLabel(const Track& track);
