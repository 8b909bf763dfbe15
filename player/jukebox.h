#pragma once
// The terminal's jukebox: a blocking driver over JukeboxCore that uploads the
// tracks one after another and waits out each, taking n/p/r/q on the way.
// Time, keys and uploads come through interfaces so that tests can replace
// them.

#include "jukebox_core.h"

#include <functional>
#include <string>

enum class JukeboxCommand { None, Next, Previous, Replay, Quit };

// Where time and the listener's commands come from.
class JukeboxControls : public JukeboxClock {
public:
    // Returns None once `deadline` (on now()'s clock) has come, or the first
    // command given before it. Ctrl-C while waiting is Quit.
    virtual JukeboxCommand waitUntil(Millis deadline) = 0;
    // True once Ctrl-C came, also during an upload.
    virtual bool interrupted() = 0;
};

class TrackUploader {
public:
    virtual ~TrackUploader() = default;
    // Uploads the track's file; `detail` may say more about a failure.
    // `progress` gets positions 0..100 on the uploading thread.
    virtual UploadOutcome upload(const Track& track, const std::function<void(int)>& progress,
                                 std::string& detail) = 0;
};

// What the listener sees.
class JukeboxView {
public:
    virtual ~JukeboxView() = default;
    // `number` counts from 1.
    virtual void uploading(std::size_t number, std::size_t count, const Track& track, int percent) = 0;
    virtual void playing(std::size_t number, std::size_t count, const Track& track, Millis elapsed, Millis length) = 0;
    // A line of its own: a skipped track, a failure.
    virtual void note(const std::string& text) = 0;
};

// 0 when the list ran out or the listener quit; 1 when the cable is missing
// or an upload failed (the note names the track), or nothing could be played.
int runJukebox(const std::vector<Track>& tracks, const JukeboxOptions& options, TrackUploader& uploader,
               JukeboxControls& controls, JukeboxView& view);
