#pragma once
// The jukebox: uploads the tracks one after another and lets each play for
// its tagged length plus fade (or a default), taking n/p/r/q on the way. Time,
// keys and uploads come through interfaces so that tests can replace them.

#include "playlist.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

using Millis = std::chrono::milliseconds;

enum class JukeboxCommand { None, Next, Previous, Replay, Quit };

// Where time and the listener's commands come from.
class JukeboxControls {
public:
    virtual ~JukeboxControls() = default;
    // A monotonic clock.
    virtual Millis now() = 0;
    // Returns None once `deadline` (on that clock) has come, or the first
    // command given before it. Ctrl-C while waiting is Quit.
    virtual JukeboxCommand waitUntil(Millis deadline) = 0;
    // True once Ctrl-C came, also during an upload.
    virtual bool interrupted() = 0;
};

enum class UploadOutcome { Done, NotConnected, WriteErr, FileDontOpen };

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

struct JukeboxOptions {
    Millis untaggedLength = std::chrono::seconds(180);
    bool shuffle = false;
    bool repeat = false;
    std::uint32_t seed = 0;
};

// The order the tracks play in: as given, or shuffled by `seed`.
std::vector<std::size_t> playOrder(std::size_t count, bool shuffle, std::uint32_t seed);

// How long the track plays: its playlist's length, else the tagged length
// plus fade, else the default.
Millis playTime(const Track& track, const JukeboxOptions& options);

// 0 when the list ran out or the listener quit; 1 when the cable is missing
// or an upload failed (the note names the track), or nothing could be played.
int runJukebox(const std::vector<Track>& tracks, const JukeboxOptions& options, TrackUploader& uploader,
               JukeboxControls& controls, JukeboxView& view);
