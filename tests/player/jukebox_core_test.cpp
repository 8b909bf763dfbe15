// The jukebox core that both shells drive, under a virtual clock: the order,
// each track's length, what an upload's outcome leads to, next and previous
// at the ends of a set, the window's previous and Stop.

#include "jukebox_core.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::seconds;

// Time moves only when advance is called, so elapsed and over can be checked to the millisecond.
class VirtualClock : public JukeboxClock {
public:
    Millis now() override { return m_now; }
    void advance(Millis by) { m_now += by; }

private:
    Millis m_now{12'345};  // not zero, so a start taken as zero shows
};

// tagged is the tag's play and fade length, listed an explicit length; leaving both empty makes an
// untagged track.
Track track(std::string path, std::optional<PlayLength> tagged = {}, std::optional<Millis> listed = {}) {
    Track t;
    t.path = std::move(path);
    t.tagged = tagged;
    t.listed = listed;
    return t;
}

std::vector<Track> abc() { return {track("a.spc"), track("b.spc"), track("c.spc")}; }

JukeboxOptions withRepeat(bool repeat) {
    JukeboxOptions options;
    // An untagged, unlisted track plays this 30 s, as the last length case expects.
    options.untaggedLength = seconds(30);
    options.repeat = repeat;
    return options;
}

// Moves the core to the track numbered `number` (from 1) by Next.
void goTo(JukeboxCore& core, std::size_t number) {
    while (core.number() < number) ASSERT_TRUE(core.next());
}

TEST(JukeboxCore, LengthIsTheListedOneElseTagPlusFadeElseTheDefault) {
    const struct {
        const char* name;
        Track track;
        Millis length;
    } cases[] = {
        {"listed wins over the tag", track("a", PlayLength{seconds(60), seconds(10)}, seconds(95)), seconds(95)},
        {"tag plus fade", track("b", PlayLength{seconds(60), Millis(2500)}), Millis(62'500)},
        {"tag without fade", track("c", PlayLength{seconds(1), Millis(0)}), seconds(1)},
        {"listed without a tag", track("d", std::nullopt, Millis(1500)), Millis(1500)},
        {"neither: the default", track("e"), seconds(30)},
    };
    VirtualClock clock;
    for (const auto& c : cases) {
        // The free function playTime and a core built on the single track must agree.
        EXPECT_EQ(playTime(c.track, withRepeat(false)), c.length) << c.name;
        JukeboxCore core({c.track}, withRepeat(false), clock);
        EXPECT_EQ(core.length(), c.length) << c.name;
    }
}

TEST(JukeboxCore, TrackPlaysItsLengthFromTheEndOfItsUpload) {
    VirtualClock clock;
    JukeboxCore core({track("a", PlayLength{seconds(5), Millis(500)}), track("b")}, withRepeat(false), clock);
    // Elapsed counts from uploaded(Done), not from construction, so these 2 s leave it at zero.
    clock.advance(seconds(2));  // the upload takes its time; it does not count
    EXPECT_EQ(core.elapsed(), Millis(0));
    EXPECT_FALSE(core.over());
    EXPECT_EQ(core.uploaded(UploadOutcome::Done, {}).kind, JukeboxCore::Step::Kind::Play);
    // 5 s play + 500 ms fade = 5500 ms: at 5499 ms the track is not over, and the next millisecond
    // ends it.
    clock.advance(Millis(5499));
    EXPECT_EQ(core.elapsed(), Millis(5499));
    EXPECT_FALSE(core.over());
    clock.advance(Millis(1));
    EXPECT_TRUE(core.over());
    ASSERT_TRUE(core.next());
    EXPECT_EQ(core.current().path, "b");
    EXPECT_FALSE(core.over()) << "the next track has not begun";
    EXPECT_EQ(core.elapsed(), Millis(0));
}

TEST(JukeboxCore, OrderIsAsGivenOrShuffledBySeed) {
    VirtualClock clock;
    JukeboxOptions options = withRepeat(false);
    JukeboxCore plain(abc(), options, clock);
    std::vector<std::string> paths{plain.current().path};
    while (plain.next()) paths.push_back(plain.current().path);
    EXPECT_EQ(paths, (std::vector<std::string>{"a.spc", "b.spc", "c.spc"}));
    EXPECT_TRUE(plain.finished());

    // mt19937 seeded 1 gives 1791095845, then 4282876139. Fisher-Yates:
    // 1791095845 % 3 = 1 swaps places 2 and 1 (a c b); 4282876139 % 2 = 1
    // leaves place 1 where it is.
    options.shuffle = true;
    options.seed = 1;
    JukeboxCore shuffled(abc(), options, clock);
    paths = {shuffled.current().path};
    while (shuffled.next()) paths.push_back(shuffled.current().path);
    EXPECT_EQ(paths, (std::vector<std::string>{"a.spc", "c.spc", "b.spc"}));
}

TEST(JukeboxCore, NextAndPreviousAtTheEndsOfASet) {
    enum class Move { Next, Previous };
    const struct {
        const char* name;
        bool repeat;
        std::size_t from;  // number, from 1
        Move move;
        bool goesOn;
        std::size_t to;  // when it goes on
    } cases[] = {
        {"next in the middle", false, 2, Move::Next, true, 3},
        {"next on the last ends the set", false, 3, Move::Next, false, 0},
        {"next on the last with repeat goes to the first", true, 3, Move::Next, true, 1},
        {"previous in the middle", false, 2, Move::Previous, true, 1},
        {"previous on the first stays on it", false, 1, Move::Previous, true, 1},
        {"previous on the first with repeat goes to the last", true, 1, Move::Previous, true, 3},
    };
    VirtualClock clock;
    for (const auto& c : cases) {
        JukeboxCore core(abc(), withRepeat(c.repeat), clock);
        goTo(core, c.from);
        // hasNext is false only on the last track and hasPrevious only on the first, both without
        // repeat. Even so, previous on the first track still returns true and stays there.
        EXPECT_EQ(core.hasNext(), c.repeat || c.from < 3) << c.name;
        EXPECT_EQ(core.hasPrevious(), c.repeat || c.from > 1) << c.name;
        const bool goesOn = c.move == Move::Next ? core.next() : core.previous();
        EXPECT_EQ(goesOn, c.goesOn) << c.name;
        EXPECT_EQ(core.finished(), !c.goesOn) << c.name;
        if (c.goesOn) {
            EXPECT_EQ(core.number(), c.to) << c.name;
        }
    }
}

TEST(JukeboxCore, PreviousInTheFirstThreeSecondsGoesBackLaterRestarts) {
    const struct {
        const char* name;
        std::size_t from;
        Millis played;
        std::size_t to;
    } cases[] = {
        {"2.9 s into the second track: the first", 2, Millis(2900), 1},
        {"3.1 s into the second track: the second again", 2, Millis(3100), 2},
        {"during the upload: the track before", 3, Millis(-1), 2},
        {"2.9 s into the first track: the first again", 1, Millis(2900), 1},
    };
    VirtualClock clock;
    for (const auto& c : cases) {
        JukeboxCore core(abc(), withRepeat(false), clock);
        goTo(core, c.from);
        // A played value of -1 skips uploaded, so the track is still uploading when
        // previousOrRestart is called.
        if (c.played >= Millis(0)) {
            core.uploaded(UploadOutcome::Done, {});
            clock.advance(c.played);
        }
        // Within the first 3 s of playing, previousOrRestart steps back, and after that it
        // restarts the same track. During the upload it also steps back, while on the first track
        // it restarts. In every case the new track waits for its own upload.
        EXPECT_TRUE(core.previousOrRestart()) << c.name;
        EXPECT_EQ(core.number(), c.to) << c.name;
        EXPECT_EQ(core.elapsed(), Millis(0)) << c.name << ": the track starts from its upload";
    }
}

TEST(JukeboxCore, UploadOutcomes) {
    using Kind = JukeboxCore::Step::Kind;
    const struct {
        UploadOutcome outcome;
        std::size_t on;  // the track that fails
        Kind kind;
        int exitCode;
        std::string note;
        std::size_t then;  // the current track afterwards
    } cases[] = {
        {UploadOutcome::Done, 2, Kind::Play, 0, "", 2},
        {UploadOutcome::FileDontOpen, 2, Kind::UploadNext, 0, "track 2/3 (b.spc): file dont open; skipped", 3},
        {UploadOutcome::FileDontOpen, 3, Kind::End, 0, "track 3/3 (c.spc): file dont open; skipped", 3},
        {UploadOutcome::WriteErr, 2, Kind::End, 1, "track 2/3 (b.spc): write err (why)", 2},
        {UploadOutcome::NotConnected, 1, Kind::End, 1, "track 1/3 (a.spc): FPGA board is not connected. (why)", 1},
    };
    VirtualClock clock;
    for (const auto& c : cases) {
        JukeboxCore core(abc(), withRepeat(false), clock);
        goTo(core, c.on);
        const JukeboxCore::Step step = core.uploaded(c.outcome, "why");
        EXPECT_EQ(step.kind, c.kind) << c.note;
        EXPECT_EQ(step.exitCode, c.exitCode) << c.note;
        EXPECT_EQ(step.note, c.note);
        EXPECT_EQ(core.number(), c.then) << c.note;
        EXPECT_EQ(core.finished(), c.kind == Kind::End) << c.note;
    }
}

TEST(JukeboxCore, EveryFileGoneEndsARepeatingSet) {
    VirtualClock clock;
    // With repeat, files that cannot open are not cycled for ever: once both tracks have failed
    // the set ends, and with exit code 1.
    JukeboxCore core({track("a"), track("b")}, withRepeat(true), clock);
    EXPECT_EQ(core.uploaded(UploadOutcome::FileDontOpen, {}).kind, JukeboxCore::Step::Kind::UploadNext);
    const JukeboxCore::Step step = core.uploaded(UploadOutcome::FileDontOpen, {});
    EXPECT_EQ(step.kind, JukeboxCore::Step::Kind::End);
    EXPECT_EQ(step.exitCode, 1);
}

TEST(JukeboxCore, StopEndsTheSet) {
    VirtualClock clock;
    JukeboxCore core(abc(), withRepeat(true), clock);
    core.uploaded(UploadOutcome::Done, {});
    clock.advance(seconds(10));
    // Stop comes 10 s into a 30 s track with repeat on. Later time never makes the track over, and
    // next, previousOrRestart and replay all refuse.
    core.stop();
    EXPECT_TRUE(core.finished());
    clock.advance(seconds(60));
    EXPECT_FALSE(core.over()) << "a stopped track never ends into the next";
    EXPECT_FALSE(core.next());
    EXPECT_FALSE(core.previousOrRestart());
    EXPECT_FALSE(core.replay());
}

}  // namespace
