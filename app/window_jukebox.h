#pragma once
// The jukebox in the window: drives JukeboxCore from the UI thread. The
// window uploads as Play does; a timer watches the track's play time and
// stages and uploads the next track of the set when it is over.

#include "jukebox_core.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

// What the jukebox asks of the window.
class JukeboxWindow {
public:
    virtual ~JukeboxWindow() = default;
    // Stages the track as a drop does (an archive's member from its bytes);
    // the information field shows `note` (when not empty) above the track's
    // summary. True when an SPC file is staged.
    virtual bool stageTrack(const Track& track, const std::string& note) = 0;
    // Play's upload of what is staged; false when it could not start (the
    // window has said why).
    virtual bool uploadStaged() = 0;
    // The track plays: the bar shows how much of it has played.
    virtual void showPlayed(int percent) = 0;
    virtual void showNote(const std::string& text) = 0;
    // The set has ended: Play starts again.
    virtual void jukeboxEnded() = 0;
    // Another track, playing or not: for the desktop's media controls.
    virtual void jukeboxChanged() = 0;
};

class SteadyJukeboxClock : public JukeboxClock {
public:
    Millis now() override;
};

class WindowJukebox : public QObject {
    Q_OBJECT
public:
    WindowJukebox(JukeboxWindow& window, JukeboxClock& clock, QObject* parent = nullptr);

    // The folder's SPC files for a plain file, else what buildPlaylist makes
    // of the operand itself (an archive, a playlist); starting at `path`.
    // Call it after `path` has been staged and its upload has started.
    void begin(const std::string& path);
    // The same over tracks already made (an archive's members as read at the
    // drop), the track at `start` being the one staged and uploading.
    void begin(std::vector<Track> tracks, std::size_t start);
    bool running() const { return m_core && !m_core->finished(); }
    // The window's upload has ended (its cable closed) with `outcome`.
    void transferEnded(UploadOutcome outcome);
    // Stop: the set ends where it is.
    void stop();
    void next();
    void previous();

    bool canGoNext() const { return running() && m_core->hasNext(); }
    bool canGoPrevious() const { return running(); }  // the current track can always start again
    // The running set's current track, its number (from 1) and play time.
    const Track* currentTrack() const { return running() ? &m_core->current() : nullptr; }
    std::size_t number() const { return running() ? m_core->number() : 0; }
    Millis length() const { return running() ? m_core->length() : Millis(0); }

private:
    enum class Move { Next, Previous };
    void tick();
    void move(Move move);
    // Stages and uploads the current track, skipping those that cannot be
    // staged; ends the set when none can.
    void uploadCurrent(std::string note);
    void end(const std::string& note);

    JukeboxWindow& m_window;
    JukeboxClock& m_clock;
    std::unique_ptr<JukeboxCore> m_core;
    std::optional<Move> m_pending;  // asked for during an upload
    bool m_uploading = false;
    QTimer m_tick;
};
