#include "jukebox.h"

#include <algorithm>

namespace {

class TerminalJukebox {
public:
    TerminalJukebox(const std::vector<Track>& tracks, const JukeboxOptions& options, TrackUploader& uploader,
                    JukeboxControls& controls, JukeboxView& view)
        : m_core(tracks, options, controls), m_uploader(uploader), m_controls(controls), m_view(view) {}

    int run() {
        if (m_core.empty()) {
            m_view.note("nothing to play");
            return 1;
        }
        while (true) {
            if (m_controls.interrupted()) return 0;
            const JukeboxCore::Step step = m_core.uploaded(upload(), m_detail);
            if (!step.note.empty()) m_view.note(step.note);
            if (step.kind == JukeboxCore::Step::Kind::End) return step.exitCode;
            if (step.kind == JukeboxCore::Step::Kind::UploadNext) continue;
            if (m_controls.interrupted()) return 0;  // Ctrl-C: quit once the upload is done
            bool more = false;
            switch (listen()) {
            case JukeboxCommand::Quit: return 0;
            case JukeboxCommand::Replay: more = m_core.replay(); break;
            case JukeboxCommand::Previous: more = m_core.previous(); break;
            case JukeboxCommand::Next:
            case JukeboxCommand::None: more = m_core.next(); break;
            }
            if (!more) return 0;
        }
    }

private:
    UploadOutcome upload() {
        const std::size_t number = m_core.number();
        const Track& track = m_core.current();
        m_detail.clear();
        m_view.uploading(number, m_core.count(), track, 0);  // the worker reports only its end
        return m_uploader.upload(
            track, [&](int percent) { m_view.uploading(number, m_core.count(), track, percent); }, m_detail);
    }

    // Waits out the track, showing the time once a second. None when it has
    // played to its end.
    JukeboxCommand listen() {
        const Millis length = m_core.length();
        const Millis start = m_controls.now() - m_core.elapsed();
        Millis shown = Millis(0);
        m_view.playing(m_core.number(), m_core.count(), m_core.current(), shown, length);
        while (true) {
            const Millis nextSecond = start + shown + std::chrono::seconds(1);
            const JukeboxCommand command = m_controls.waitUntil(std::min(start + length, nextSecond));
            if (command != JukeboxCommand::None) return command;
            if (m_core.over()) return JukeboxCommand::None;
            shown = std::chrono::floor<std::chrono::seconds>(m_core.elapsed());
            m_view.playing(m_core.number(), m_core.count(), m_core.current(), shown, length);
        }
    }

    JukeboxCore m_core;
    TrackUploader& m_uploader;
    JukeboxControls& m_controls;
    JukeboxView& m_view;
    std::string m_detail;
};

}  // namespace

int runJukebox(const std::vector<Track>& tracks, const JukeboxOptions& options, TrackUploader& uploader,
               JukeboxControls& controls, JukeboxView& view) {
    return TerminalJukebox(tracks, options, uploader, controls, view).run();
}
