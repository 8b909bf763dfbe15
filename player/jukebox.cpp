#include "jukebox.h"

#include "ft.h"
#include "upload.h"

#include <algorithm>
#include <numeric>
#include <random>

std::vector<std::size_t> playOrder(std::size_t count, bool shuffle, std::uint32_t seed) {
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (!shuffle) return order;
    // Fisher-Yates over mt19937, whose output the standard fixes, so a seed
    // gives the same order everywhere.
    std::mt19937 random(seed);
    for (std::size_t i = count; i > 1; --i) {
        const std::size_t j = random() % i;
        std::swap(order[i - 1], order[j]);
    }
    return order;
}

Millis playTime(const Track& track, const JukeboxOptions& options) {
    if (track.listed) return *track.listed;
    return track.tagged ? track.tagged->total() : options.untaggedLength;
}

namespace {

class Jukebox {
public:
    Jukebox(const std::vector<Track>& tracks, const JukeboxOptions& options, TrackUploader& uploader,
            JukeboxControls& controls, JukeboxView& view)
        : m_tracks(tracks), m_options(options), m_uploader(uploader), m_controls(controls), m_view(view),
          m_order(playOrder(tracks.size(), options.shuffle, options.seed)) {}

    int run() {
        if (m_tracks.empty()) {
            m_view.note("nothing to play");
            return 1;
        }
        std::size_t position = 0;
        std::size_t unreadable = 0;  // tracks in a row whose file has gone
        while (true) {
            if (position >= m_order.size()) {
                if (!m_options.repeat) return 0;
                position = 0;
            }
            if (m_controls.interrupted()) return 0;
            const std::size_t number = position + 1;
            const Track& track = m_tracks[m_order[position]];
            std::string detail;
            m_view.uploading(number, m_order.size(), track, 0);  // the worker reports only its end
            const UploadOutcome outcome = m_uploader.upload(
                track, [&](int percent) { m_view.uploading(number, m_order.size(), track, percent); }, detail);
            if (outcome == UploadOutcome::FileDontOpen) {
                m_view.note(trackName(number, track) + ": " + kFileDontOpenText + "; skipped");
                if (++unreadable == m_order.size()) return 1;
                ++position;
                continue;
            }
            unreadable = 0;
            if (outcome != UploadOutcome::Done) {
                const std::string what = outcome == UploadOutcome::NotConnected ? kNotConnectedText : kWriteErrText;
                m_view.note(trackName(number, track) + ": " + what + (detail.empty() ? "" : " (" + detail + ")"));
                return 1;
            }
            if (m_controls.interrupted()) return 0;  // Ctrl-C: quit once the upload is done
            switch (listen(number, track)) {
            case JukeboxCommand::Quit: return 0;
            case JukeboxCommand::Replay: break;
            case JukeboxCommand::Previous:
                position = position > 0 ? position - 1 : (m_options.repeat ? m_order.size() - 1 : 0);
                break;
            case JukeboxCommand::Next:
            case JukeboxCommand::None: ++position; break;
            }
        }
    }

private:
    std::string trackName(std::size_t number, const Track& track) const {
        return "track " + std::to_string(number) + "/" + std::to_string(m_order.size()) + " (" + trackSource(track) + ")";
    }

    // Waits out the track, showing the time once a second. None when it has
    // played to its end.
    JukeboxCommand listen(std::size_t number, const Track& track) {
        const Millis length = playTime(track, m_options);
        const Millis start = m_controls.now();
        const Millis end = start + length;
        Millis shown = Millis(0);
        m_view.playing(number, m_order.size(), track, shown, length);
        while (true) {
            const Millis nextSecond = start + shown + std::chrono::seconds(1);
            const JukeboxCommand command = m_controls.waitUntil(std::min(end, nextSecond));
            if (command != JukeboxCommand::None) return command;
            const Millis now = m_controls.now();
            if (now >= end) return JukeboxCommand::None;
            shown = std::chrono::floor<std::chrono::seconds>(now - start);
            m_view.playing(number, m_order.size(), track, shown, length);
        }
    }

    const std::vector<Track>& m_tracks;
    const JukeboxOptions m_options;
    TrackUploader& m_uploader;
    JukeboxControls& m_controls;
    JukeboxView& m_view;
    const std::vector<std::size_t> m_order;
};

}  // namespace

int runJukebox(const std::vector<Track>& tracks, const JukeboxOptions& options, TrackUploader& uploader,
               JukeboxControls& controls, JukeboxView& view) {
    return Jukebox(tracks, options, uploader, controls, view).run();
}
