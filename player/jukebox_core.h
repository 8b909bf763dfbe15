#pragma once
// The jukebox's decisions, shared by the terminal and the window: the order
// of the set, which track is current, how long it plays, what an upload's
// outcome means for the set, and where next, previous and replay lead. It
// never blocks and never reads a clock of its own: each shell drives it with
// the time from a JukeboxClock.

#include "playlist.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Millis = std::chrono::milliseconds;

// A monotonic clock; tests give a virtual one.
class JukeboxClock {
public:
    virtual ~JukeboxClock() = default;
    virtual Millis now() = 0;
};

enum class UploadOutcome { Done, NotConnected, WriteErr, FileDontOpen };

struct JukeboxOptions {
    Millis untaggedLength = std::chrono::seconds(180);
    bool shuffle = false;
    bool repeat = false;
    std::uint32_t seed = 0;
};

// The order the tracks play in: as given, or shuffled by `seed`.
std::vector<std::size_t> playOrder(std::size_t count, bool shuffle, std::uint32_t seed);

// How long the track plays: the playlist's length, else tagged length plus
// fade, else the default.
Millis playTime(const Track& track, const JukeboxOptions& options);

// Previous within this much of a track's start goes to the track before;
// later it starts the current track again.
inline constexpr Millis kRestartThreshold = std::chrono::seconds(3);

class JukeboxCore {
public:
    JukeboxCore(std::vector<Track> tracks, const JukeboxOptions& options, JukeboxClock& clock);

    // What an upload of the current track led to.
    struct Step {
        enum class Kind { Play, UploadNext, End } kind;
        std::string note;  // empty: nothing to tell
        int exitCode = 0;  // for End: 0 the set ran out, 1 it failed
    };

    bool empty() const { return m_order.empty(); }
    std::size_t count() const { return m_order.size(); }
    // The current track's place in the order, counting from 1.
    std::size_t number() const { return m_position + 1; }
    const Track& current() const { return m_tracks[m_order[m_position]]; }
    // The current track's play time.
    Millis length() const { return playTime(current(), m_options); }
    bool finished() const { return m_finished; }

    // The current track's upload has ended with `outcome` (`detail` may say
    // more). Done starts its play time; an unreadable file is skipped; any
    // other failure ends the set.
    Step uploaded(UploadOutcome outcome, const std::string& detail);
    // Time since the current track began to play; zero while it uploads.
    Millis elapsed();
    // True once the current track has played its length.
    bool over();

    // Each moves to the track to upload next and returns false when the set
    // has ended instead. Next and the end of a track go on (back to the first
    // with repeat); previous steps back (the first track stays first, or with
    // repeat the last follows); replay keeps the track.
    bool next();
    bool previous();
    bool replay();
    // The window's previous: the track before within the first
    // kRestartThreshold of the current one, else the current one again.
    bool previousOrRestart();
    // Makes the track at `position` of the order the current one.
    void startAt(std::size_t position);
    // Ends the set where it is: nothing plays on, nothing follows.
    void stop();

    bool hasNext() const { return m_options.repeat || m_position + 1 < m_order.size(); }
    bool hasPrevious() const { return m_options.repeat || m_position > 0; }

    // "track N/COUNT (PATH)", for notes.
    std::string trackName() const;

private:
    bool moveTo(std::size_t position);

    const std::vector<Track> m_tracks;
    const JukeboxOptions m_options;
    JukeboxClock& m_clock;
    const std::vector<std::size_t> m_order;
    std::size_t m_position = 0;
    std::optional<Millis> m_startedAt;  // set while the current track plays
    std::size_t m_unreadable = 0;       // tracks in a row whose file has gone
    bool m_finished = false;
};
