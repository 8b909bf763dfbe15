// The jukebox's real uploads: the window's SPC worker through the selected
// cable backend, here the simulated board.

#include "cable_track_uploader.h"
#include "media_fixtures.h"
#include "pattern_bytes.h"
#include "sim_cable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// The image the board receives: 0x100 header bytes, 0x10000 RAM and 0x80 DSP bytes, 0x10180 =
// 65,920 in all.
constexpr std::size_t kImage = 65920;

class VirtualClock : public JukeboxControls {
public:
    Millis now() override { return m_now; }
    // Jumps straight to each deadline and never reports a command, so every 1 s track passes
    // without real waiting.
    JukeboxCommand waitUntil(Millis deadline) override {
        m_now = std::max(m_now, deadline);
        return JukeboxCommand::None;
    }
    bool interrupted() override { return false; }

private:
    Millis m_now{0};
};

class NotesView : public JukeboxView {
public:
    // Keeps only the last upload percentage, enough to see that an upload reached 100.
    void uploading(std::size_t, std::size_t, const Track&, int percent) override { lastPercent = percent; }
    void playing(std::size_t, std::size_t, const Track&, Millis, Millis) override {}
    void note(const std::string& text) override { notes.push_back(text); }
    std::vector<std::string> notes;
    int lastPercent = -1;
};

// Distinct SPC files, untagged.
std::vector<Track> writeTracks(const ScratchDir& dir, int count) {
    std::vector<Track> tracks;
    for (int i = 0; i < count; ++i) {
        // A seed per file makes each image distinct. The 128 bytes past kImage must never reach
        // the board, and the signature is written over the pattern's start.
        Bytes bytes = patternBytes(kImage + 128, static_cast<std::uint32_t>(i + 1));
        const std::string signature = "SNES-SPC700 Sound File Data v0.30";
        std::copy(signature.begin(), signature.end(), bytes.begin());
        const std::string path = dir.write("t" + std::to_string(i) + ".spc", bytes);
        Track track;
        track.path = path;
        tracks.push_back(track);
    }
    return tracks;
}

struct Outcome {
    int exitCode;
    std::vector<std::string> notes;
    int lastPercent;
};

Outcome play(const std::shared_ptr<SimCableBackend>& board, const std::vector<Track>& tracks,
             WireForm form = WireForm::Plain) {
    // The board is the cable backend only for this run and is cleared afterwards, so a later case
    // starts with no backend chosen.
    selectCableBackend(board);
    CableTrackUploader uploader(form);
    VirtualClock clock;
    NotesView view;
    JukeboxOptions options;
    options.untaggedLength = std::chrono::seconds(1);
    const int exitCode = runJukebox(tracks, options, uploader, clock, view);
    selectCableBackend(nullptr);
    return {exitCode, view.notes, view.lastPercent};
}

Bytes imageOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The expected payload is the file's first kImage bytes, zero-padded if the file is shorter.
    bytes.resize(kImage);
    return bytes;
}

TEST(JukeboxOnBoard, EachTrackIsUploadedWholeAndClosed) {
    const ScratchDir dir;
    const auto board = std::make_shared<SimCableBackend>();
    const std::vector<Track> tracks = writeTracks(dir, 2);
    const Outcome outcome = play(board, tracks);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(outcome.notes.empty());
    EXPECT_EQ(outcome.lastPercent, 100);
    const SimReport report = board->lastReport();
    EXPECT_TRUE(report.closed()) << formatSimReport(report);
    EXPECT_TRUE(board->lastPayload() == imageOf(tracks[1].path)) << "the board holds the last track";
    // Two whole sessions: preamble, header, payload and closing, twice.
    EXPECT_EQ(board->wireBytesAccepted(), 2 * report.wireBytes);
}

// An archive's member goes from the bytes read with its archive: the path
// names the archive (here gone since), never re-read.
TEST(JukeboxOnBoard, AnArchiveMemberIsSentFromItsBytes) {
    const ScratchDir dir;
    const auto board = std::make_shared<SimCableBackend>();
    Track track;
    // The path names a file that is never written; only track.bytes supplies the image, cut to
    // kImage as below.
    track.path = dir.file("gone.rsn");
    track.member = "b.spc";
    track.bytes = std::make_shared<const Bytes>(spcFileBytes(21));
    const Outcome outcome = play(board, {track});
    EXPECT_EQ(outcome.exitCode, 0) << testing::PrintToString(outcome.notes);
    Bytes expected = spcFileBytes(21);
    expected.resize(kImage);
    EXPECT_TRUE(board->lastPayload() == expected);
}

TEST(JukeboxOnBoard, FastSendsTheSameImageInThePackedForm) {
    const ScratchDir dir;
    const std::vector<Track> tracks = writeTracks(dir, 1);
    const auto plain = std::make_shared<SimCableBackend>();
    const auto packed = std::make_shared<SimCableBackend>();
    ASSERT_EQ(play(plain, tracks).exitCode, 0);
    ASSERT_EQ(play(packed, tracks, WireForm::Packed).exitCode, 0);
    EXPECT_TRUE(packed->lastPayload() == imageOf(tracks[0].path));
    EXPECT_TRUE(packed->lastReport().closed()) << formatSimReport(packed->lastReport());
    // 65,920 payload bytes: 131,840 cable bytes plain; packed, 1,047 runs of
    // up to 63 bytes, each behind one command: 66,967.
    EXPECT_EQ(plain->lastReport().wireBytes - packed->lastReport().wireBytes, 131840u - 66967u);
}

TEST(JukeboxOnBoard, APulledCableMidListFailsThatTrack) {
    const ScratchDir dir;
    const std::vector<Track> tracks = writeTracks(dir, 3);
    std::string error;
    // A plain session is over 131,840 cable bytes, so the cut at 200,000 falls in the second
    // upload. Its write error ends the set with one note and exit 1, and the third track is never
    // tried.
    const auto board = SimCableBackend::create("unplug-after=200000", error);  // inside the second payload
    const Outcome outcome = play(board, tracks);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.notes, std::vector<std::string>{"track 2/3 (" + tracks[1].path + "): write err"});
}

TEST(JukeboxOnBoard, NoCableFailsTheFirstTrack) {
    const ScratchDir dir;
    const std::vector<Track> tracks = writeTracks(dir, 2);
    std::string error;
    // The reason in brackets is the one the absent backend gives; the first track fails and the
    // set ends with exit 1.
    const Outcome outcome = play(SimCableBackend::create("absent", error), tracks);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.notes, std::vector<std::string>{"track 1/2 (" + tracks[0].path +
                                                      "): FPGA board is not connected. (no USB-Blaster cable found)"});
}

}  // namespace
