// The jukebox's logic under a replaced clock: what is uploaded in which order,
// how long each track is given, and what the keys and Ctrl-C do.

#include "jukebox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>

namespace {

using std::chrono::seconds;

// A virtual clock: waiting moves it straight to the deadline, unless a
// scripted command falls due first.
class ScriptedControls : public JukeboxControls {
public:
    struct Event {
        Millis at;  // on the virtual clock
        JukeboxCommand command;
    };
    // The script is moved into a deque so waitUntil can pop events from the front. Only the front
    // is ever checked, so events must be listed in time order.
    explicit ScriptedControls(std::vector<Event> script = {}) : m_script(script.begin(), script.end()) {}

    Millis now() override { return m_now; }
    // If the next event falls at or before the deadline, the clock moves to that event and its
    // command is returned. Otherwise the clock moves to the deadline and None is returned.
    // Example: with the clock at 2 s, a wait until 72 s and an event at 43 s, the clock moves to
    // 43 s and the event's command is returned.
    JukeboxCommand waitUntil(Millis deadline) override {
        if (!m_script.empty() && m_script.front().at <= deadline) {
            // std::max keeps the clock from running backwards when an event falls before now. For
            // example, an event scripted at 1 s may be seen only after an upload has already moved
            // the clock to 2 s.
            m_now = std::max(m_now, m_script.front().at);
            const JukeboxCommand command = m_script.front().command;
            m_script.pop_front();
            return command;
        }
        // The same guard applies to a deadline that has already passed: the clock stays where it
        // is.
        m_now = std::max(m_now, deadline);
        return JukeboxCommand::None;
    }
    // The value comes from the flag FakeUploader raises to stand for Ctrl-C.
    bool interrupted() override { return m_interrupted; }

    // The uploader charges its upload time through this method, which skips the script, so no
    // command can fall due during an upload.
    void advance(Millis by) { m_now += by; }
    // The flag is public so FakeUploader can raise it in the middle of an upload.
    bool m_interrupted = false;

private:
    Millis m_now{0};
    std::deque<Event> m_script;
};

// Records each upload with the virtual time it began; can fail one of them.
class FakeUploader : public TrackUploader {
public:
    explicit FakeUploader(ScriptedControls& controls) : m_controls(controls) {}

    // Each call records the path and its start time, reports full progress, and moves the clock by
    // uploadTime. It raises Ctrl-C if this is upload number interruptAt. Last it returns either
    // the scripted outcome, with "detail" as its text, or Done. The upload time is charged even
    // when the upload fails.
    UploadOutcome upload(const Track& track, const std::function<void(int)>& progress, std::string& detail) override {
        uploads.push_back(track.path);
        startedAt.push_back(m_controls.now());
        progress(100);
        m_controls.advance(uploadTime);
        // The count already includes this upload, so the default of 0 never matches and no Ctrl-C
        // comes.
        if (uploads.size() == interruptAt) m_controls.m_interrupted = true;
        const auto failure = failures.find(track.path);
        if (failure == failures.end()) return UploadOutcome::Done;
        detail = "detail";
        return failure->second;
    }

    std::vector<std::string> uploads;
    std::vector<Millis> startedAt;
    // This defaults to zero, so in most tests only playback moves the clock.
    Millis uploadTime{0};
    std::size_t interruptAt = 0;  // the upload during which Ctrl-C comes (1-based)
    // Failures are keyed by path, so with repeat every upload of that path fails again.
    std::map<std::string, UploadOutcome> failures;

private:
    ScriptedControls& m_controls;
};

class RecordingView : public JukeboxView {
public:
    void uploading(std::size_t, std::size_t, const Track&, int) override {}
    void playing(std::size_t number, std::size_t count, const Track& track, Millis elapsed, Millis length) override {
        // Only the call with zero elapsed time counts as a start, so the once-a-second updates add
        // no duplicates. Each start reads as "number/count path".
        if (elapsed == Millis(0)) starts.push_back(std::to_string(number) + "/" + std::to_string(count) + " " + track.path);
        // Every call adds an entry, so front() holds the length shown for the first track.
        lengths.push_back(length);
        lastElapsed = elapsed;
    }
    void note(const std::string& text) override { notes.push_back(text); }

    std::vector<std::string> starts;
    std::vector<Millis> lengths;
    Millis lastElapsed{0};
    std::vector<std::string> notes;
};

Track tagged(std::string path, Millis play, Millis fade) {
    Track track;
    track.path = std::move(path);
    // The tagged length is play plus fade, e.g. 60 s + 10 s gives 70 s.
    track.tagged = PlayLength{play, fade};
    return track;
}
// With no tag, the jukebox falls back to the options' untaggedLength.
Track untagged(std::string path) {
    Track track;
    track.path = std::move(path);
    return track;
}

// The three tracks last 60 + 10 = 70 s, the untagged default, and 5 + 0.5 = 5.5 s. Several tests
// trace their times from these totals.
std::vector<Track> threeTracks() {
    return {tagged("a.spc", seconds(60), seconds(10)), untagged("b.spc"), tagged("c.spc", seconds(5), Millis(500))};
}

struct JukeboxRun {
    int exitCode;
    std::vector<std::string> uploads;
    std::vector<Millis> startedAt;
    RecordingView view;
    Millis endedAt;
};

// A fresh clock, uploader and view are built for each call. setUp runs before runJukebox, so the
// failures, upload time and Ctrl-C point are set before the first upload.
JukeboxRun run(const std::vector<Track>& tracks, JukeboxOptions options, std::vector<ScriptedControls::Event> script = {},
        const std::function<void(FakeUploader&)>& setUp = {}) {
    ScriptedControls controls(std::move(script));
    FakeUploader uploader(controls);
    if (setUp) setUp(uploader);
    JukeboxRun result{};
    result.exitCode = runJukebox(tracks, options, uploader, controls, result.view);
    result.uploads = uploader.uploads;
    result.startedAt = uploader.startedAt;
    // The clock is read after runJukebox returns, so this is when the whole run ended.
    result.endedAt = controls.now();
    return result;
}

JukeboxOptions untaggedFor(Millis length) {
    JukeboxOptions options;
    options.untaggedLength = length;
    return options;
}

using Paths = std::vector<std::string>;

TEST(Jukebox, PlaysInOrderEachForItsTaggedLengthPlusFadeOrTheDefault) {
    const JukeboxRun r = run(threeTracks(), untaggedFor(seconds(30)), {}, [](FakeUploader& u) { u.uploadTime = seconds(2); });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.uploads, (Paths{"a.spc", "b.spc", "c.spc"}));
    // Each upload takes 2 s, then the track plays: 70 s, 30 s, 5.5 s.
    EXPECT_EQ(r.startedAt, (std::vector<Millis>{seconds(0), seconds(72), seconds(104)}));
    // The run ends when c's upload finishes at 106 s, plus its 5.5 s: 111.5 s.
    EXPECT_EQ(r.endedAt, Millis(111'500));
    EXPECT_EQ(r.view.starts, (Paths{"1/3 a.spc", "2/3 b.spc", "3/3 c.spc"}));
    EXPECT_TRUE(r.view.notes.empty());
}

TEST(Jukebox, APlaylistLengthWinsOverTheTagAndTheDefault) {
    std::vector<Track> tracks = threeTracks();  // 70 s, the default, 5.5 s
    tracks[0].listed = seconds(20);
    tracks[1].listed = Millis(7'500);
    const JukeboxRun r = run(tracks, untaggedFor(seconds(30)), {}, [](FakeUploader& u) { u.uploadTime = seconds(1); });
    EXPECT_EQ(r.exitCode, 0);
    // Each upload takes 1 s, then the track plays: 20 s, 7.5 s, then c's tagged 5.5 s.
    EXPECT_EQ(r.startedAt, (std::vector<Millis>{seconds(0), seconds(21), Millis(29'500)}));
    // The start times trace as 0 + 1 + 20 = 21, then 21 + 1 + 7.5 = 29.5, then 29.5 + 1 + 5.5 = 36
    // s.
    EXPECT_EQ(r.endedAt, Millis(36'000));
    ASSERT_FALSE(r.view.lengths.empty());
    EXPECT_EQ(r.view.lengths.front(), seconds(20)) << "the status line shows the playlist's length";
}

TEST(Jukebox, DefaultUntaggedLengthIsThreeMinutes) {
    // With no upload time, the default options alone decide how long the only untagged track
    // plays.
    const JukeboxRun r = run({untagged("a.spc")}, JukeboxOptions{});
    EXPECT_EQ(r.endedAt, seconds(180));
    EXPECT_EQ(r.view.lastElapsed, seconds(179)) << "the clock is shown once a second";
}

TEST(Jukebox, ShuffleFollowsTheSeed) {
    const std::vector<std::size_t> first = playOrder(8, true, 42);
    EXPECT_EQ(first, playOrder(8, true, 42)) << "a seed gives its order again";
    std::vector<std::size_t> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    // The unshuffled order is 0..7. Equality with the sorted shuffle shows the shuffle uses every
    // index exactly once.
    EXPECT_EQ(sorted, playOrder(8, false, 42)) << "every track once";
    EXPECT_NE(first, sorted) << "seed 42 moves something";
    std::set<std::vector<std::size_t>> orders;
    for (std::uint32_t seed = 0; seed < 20; ++seed) orders.insert(playOrder(8, true, seed));
    // More than 15 distinct orders out of 20 seeds leaves room for a few collisions.
    EXPECT_GT(orders.size(), 15u) << "different seeds, different orders";

    // With the same seed, runJukebox must upload the tracks in playOrder's order. Each track is
    // given only 1 s, so the run stays short.
    JukeboxOptions options = untaggedFor(seconds(1));
    options.shuffle = true;
    options.seed = 42;
    std::vector<Track> tracks;
    for (int i = 0; i < 8; ++i) tracks.push_back(untagged(std::to_string(i)));
    const JukeboxRun r = run(tracks, options);
    Paths expected;
    for (std::size_t index : first) expected.push_back(std::to_string(index));
    EXPECT_EQ(r.uploads, expected);
}

TEST(Jukebox, RepeatStartsAgainUntilQuit) {
    JukeboxOptions options = untaggedFor(seconds(10));
    options.repeat = true;
    // Two 10 s tracks: the fifth upload starts at 40 s; quit 3 s into it.
    const JukeboxRun r = run({untagged("a.spc"), untagged("b.spc")}, options, {{seconds(43), JukeboxCommand::Quit}});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.uploads, (Paths{"a.spc", "b.spc", "a.spc", "b.spc", "a.spc"}));
}

// The first case traces as follows: a plays from 0, Next at 5 s starts b, Previous at 8 s goes
// back to a, Replay at 9 s uploads a again, and Quit comes at 12 s.
TEST(Jukebox, KeysMoveThroughTheList) {
    const struct {
        const char* name;
        bool repeat;
        std::vector<ScriptedControls::Event> script;
        Paths uploads;
    } cases[] = {
        {"next, previous, replay, quit",
         false,
         {{seconds(5), JukeboxCommand::Next},
          {seconds(8), JukeboxCommand::Previous},
          {seconds(9), JukeboxCommand::Replay},
          {seconds(12), JukeboxCommand::Quit}},
         {"a.spc", "b.spc", "a.spc", "a.spc"}},
        {"previous on the first track replays it", false, {{seconds(1), JukeboxCommand::Previous}, {seconds(2), JukeboxCommand::Quit}},
         {"a.spc", "a.spc"}},
        {"previous on the first track with repeat goes to the last",
         true,
         {{seconds(1), JukeboxCommand::Previous}, {seconds(2), JukeboxCommand::Quit}},
         {"a.spc", "c.spc"}},
        {"next past the last track ends the list",
         false,
         {{seconds(1), JukeboxCommand::Next}, {seconds(2), JukeboxCommand::Next}, {seconds(3), JukeboxCommand::Next}},
         {"a.spc", "b.spc", "c.spc"}},
    };
    for (const auto& c : cases) {
        // A 100 s track length means that finishing under 100 s proves the keys cut playback
        // short.
        JukeboxOptions options = untaggedFor(seconds(100));
        options.repeat = c.repeat;
        const JukeboxRun r = run({untagged("a.spc"), untagged("b.spc"), untagged("c.spc")}, options, c.script);
        EXPECT_EQ(r.exitCode, 0) << c.name;
        EXPECT_EQ(r.uploads, c.uploads) << c.name;
        EXPECT_LT(r.endedAt, seconds(100)) << c.name << ": no track was waited out";
    }
}

TEST(Jukebox, CtrlCQuitsOnceTheCurrentUploadIsDone) {
    // Ctrl-C is raised during b's upload. The upload finishes, but b is not played. Uploads take
    // no time, so the clock stops at a's 70 s.
    const JukeboxRun r = run(threeTracks(), untaggedFor(seconds(30)), {}, [](FakeUploader& u) { u.interruptAt = 2; });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.uploads, (Paths{"a.spc", "b.spc"}));
    EXPECT_EQ(r.endedAt, seconds(70)) << "the second track is not waited for";
}

// NotConnected and WriteErr stop the run with exit code 1 after b. FileDontOpen skips b and goes
// on to c with exit code 0. Each note names the track as number/count and path.
TEST(Jukebox, FailuresNameTheTrack) {
    const struct {
        UploadOutcome outcome;
        int exitCode;
        Paths uploads;
        std::string note;
    } cases[] = {
        {UploadOutcome::NotConnected, 1, {"a.spc", "b.spc"}, "track 2/3 (b.spc): FPGA board is not connected. (detail)"},
        {UploadOutcome::WriteErr, 1, {"a.spc", "b.spc"}, "track 2/3 (b.spc): write err (detail)"},
        {UploadOutcome::FileDontOpen, 0, {"a.spc", "b.spc", "c.spc"}, "track 2/3 (b.spc): file dont open; skipped"},
    };
    for (const auto& c : cases) {
        const JukeboxRun r = run(threeTracks(), untaggedFor(seconds(30)), {},
                          [&](FakeUploader& u) { u.failures["b.spc"] = c.outcome; });
        EXPECT_EQ(r.exitCode, c.exitCode) << c.note;
        EXPECT_EQ(r.uploads, c.uploads) << c.note;
        EXPECT_EQ(r.view.notes, Paths{c.note});
    }
}

TEST(Jukebox, RepeatOverFilesThatAllWentAwayEnds) {
    JukeboxOptions options = untaggedFor(seconds(30));
    options.repeat = true;
    // With repeat on and every file failing to open, the run stops after one pass of two uploads
    // with exit code 1.
    const JukeboxRun r = run({untagged("a.spc"), untagged("b.spc")}, options, {}, [](FakeUploader& u) {
        u.failures["a.spc"] = UploadOutcome::FileDontOpen;
        u.failures["b.spc"] = UploadOutcome::FileDontOpen;
    });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.uploads.size(), 2u);
}

TEST(Jukebox, NothingToPlayFails) {
    // An empty list uploads nothing and gives exit code 1 with a single note.
    const JukeboxRun r = run({}, JukeboxOptions{});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.view.notes, Paths{"nothing to play"});
}

}  // namespace
