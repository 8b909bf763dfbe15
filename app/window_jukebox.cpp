/*
 * Drives a JukeboxCore set from the UI thread through the JukeboxWindow interface. begin builds
 * the track list once the first track's upload is already under way, so the object starts in the
 * uploading state; each transferEnded then asks the core for the next step. A track that plays
 * starts the 100 ms tick, which shows the played percentage and, once the track is over, stages
 * and uploads the next one. Next and Previous asked for during an upload wait in m_pending until
 * that upload ends, and every ending goes through end.
 */
#include "window_jukebox.h"

#include "upload.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr int kTickMs = 100;

// What buildPlaylist is asked for: a plain SPC file's folder; anything else
// (an archive, a playlist) stands for itself.
std::string setOperand(const std::string& path) {
    const fs::path file(path);
    if (!hasSpcName(path)) return path;
    // A bare name has no parent path, so "song.spc" lists the working directory ".".
    return file.has_parent_path() ? file.parent_path().string() : std::string(".");
}

}  // namespace

Millis SteadyJukeboxClock::now() {
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch());
}

WindowJukebox::WindowJukebox(JukeboxWindow& window, JukeboxClock& clock, QObject* parent)
    : QObject(parent), m_window(window), m_clock(clock) {
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &WindowJukebox::tick);
}

void WindowJukebox::begin(const std::string& path) {
    const auto ignore = [](const std::string&) {};
    std::vector<Track> tracks = buildPlaylist({setOperand(path)}, ignore);
    std::error_code error;
    const auto at = std::find_if(tracks.begin(), tracks.end(), [&](const Track& track) {
        // The error_code overload makes a path that cannot be compared count as no match instead
        // of throwing; archive members (non-empty member) are never matched.
        return track.member.empty() && fs::equivalent(track.path, path, error);
    });
    std::size_t start = 0;
    // An SPC file missing from its folder's list falls back to a one-track list; an archive or
    // playlist not matched starts at its first track.
    if (hasSpcName(path) && at == tracks.end()) {
        tracks = buildPlaylist({path}, ignore);  // a folder that cannot be listed: the file alone
    } else if (at != tracks.end()) {
        start = static_cast<std::size_t>(at - tracks.begin());
    }
    begin(std::move(tracks), start);
}

void WindowJukebox::begin(std::vector<Track> tracks, std::size_t start) {
    if (tracks.empty() || start >= tracks.size()) return;  // the staged file is uploading as a plain Play
    m_core = std::make_unique<JukeboxCore>(std::move(tracks), JukeboxOptions{}, m_clock);
    m_core->startAt(start);
    m_pending.reset();
    // Already true: the staged track's upload is running, so the next transferEnded belongs to it.
    m_uploading = true;
    m_window.jukeboxChanged();
}

void WindowJukebox::transferEnded(UploadOutcome outcome) {
    // Transfers the jukebox did not start, such as a plain Play or one after stop, are ignored.
    if (!running() || !m_uploading) return;
    m_uploading = false;
    const JukeboxCore::Step step = m_core->uploaded(outcome, {});
    switch (step.kind) {
    case JukeboxCore::Step::Kind::Play:
        if (m_pending) {
            // A held Next or Previous runs now instead of playing the track just uploaded.
            move(*std::exchange(m_pending, std::nullopt));
            return;
        }
        m_window.showPlayed(0);
        m_tick.start();
        m_window.jukeboxChanged();
        return;
    case JukeboxCore::Step::Kind::UploadNext: uploadCurrent(step.note); return;
    // Only a file that could not be opened leaves a note for the window.
    case JukeboxCore::Step::Kind::End: end(outcome == UploadOutcome::FileDontOpen ? step.note : std::string()); return;
    }
}

void WindowJukebox::tick() {
    if (!running()) {
        m_tick.stop();
        return;
    }
    if (!m_core->over()) {
        const Millis length = m_core->length();
        // For example, 30000 ms played of a 120000 ms track gives 25; a zero length shows 100.
        m_window.showPlayed(length.count() > 0 ? static_cast<int>(m_core->elapsed() * 100 / length) : 100);
        return;
    }
    m_tick.stop();
    if (m_core->next()) uploadCurrent({});
    else end({});
}

void WindowJukebox::stop() {
    m_tick.stop();
    m_pending.reset();
    if (m_core) m_core->stop();
    m_uploading = false;
    m_window.jukeboxChanged();
}

void WindowJukebox::next() { move(Move::Next); }
void WindowJukebox::previous() { move(Move::Previous); }

void WindowJukebox::move(Move move) {
    if (!running()) return;
    if (m_uploading) {  // the upload in flight runs to its end first
        // Only the last request is kept: two Next clicks during one upload move one track.
        m_pending = move;
        return;
    }
    m_tick.stop();
    const bool more = move == Move::Next ? m_core->next() : m_core->previousOrRestart();
    if (more) uploadCurrent({});
    else end({});
}

void WindowJukebox::uploadCurrent(std::string note) {
    while (running()) {
        // Announced once the track is staged, so its number and tag go together.
        const bool staged = m_window.stageTrack(m_core->current(), note);
        m_window.jukeboxChanged();
        if (staged) {
            // Set before the upload starts, so moves from here until transferEnded are held in
            // m_pending.
            m_uploading = true;
            if (!m_window.uploadStaged()) end({});
            return;
        }
        // A track that cannot be staged counts as a file that did not open; the core's step
        // decides between trying the next track and ending, with its note.
        const JukeboxCore::Step step = m_core->uploaded(UploadOutcome::FileDontOpen, {});
        note = step.note;
        if (step.kind == JukeboxCore::Step::Kind::End) {
            end(note);
            return;
        }
    }
}

void WindowJukebox::end(const std::string& note) {
    stop();
    if (!note.empty()) m_window.showNote(note);
    m_window.jukeboxEnded();
}
