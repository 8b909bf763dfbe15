#include "jukebox_core.h"

#include "upload.h"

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

JukeboxCore::JukeboxCore(std::vector<Track> tracks, const JukeboxOptions& options, JukeboxClock& clock)
    : m_tracks(std::move(tracks)), m_options(options), m_clock(clock),
      m_order(playOrder(m_tracks.size(), options.shuffle, options.seed)), m_finished(m_order.empty()) {}

JukeboxCore::Step JukeboxCore::uploaded(UploadOutcome outcome, const std::string& detail) {
    using Kind = Step::Kind;
    if (outcome == UploadOutcome::Done) {
        m_unreadable = 0;
        m_startedAt = m_clock.now();
        return {Kind::Play, {}, 0};
    }
    if (outcome == UploadOutcome::FileDontOpen) {
        std::string note = trackName() + ": " + kFileDontOpenText + "; skipped";
        if (++m_unreadable == m_order.size()) {
            m_finished = true;
            return {Kind::End, std::move(note), 1};
        }
        return next() ? Step{Kind::UploadNext, std::move(note), 0} : Step{Kind::End, std::move(note), 0};
    }
    const std::string what = outcome == UploadOutcome::NotConnected ? kNotConnectedText : kWriteErrText;
    m_finished = true;
    return {Kind::End, trackName() + ": " + what + (detail.empty() ? "" : " (" + detail + ")"), 1};
}

Millis JukeboxCore::elapsed() {
    return m_startedAt ? m_clock.now() - *m_startedAt : Millis(0);
}

bool JukeboxCore::over() {
    return m_startedAt && elapsed() >= length();
}

bool JukeboxCore::moveTo(std::size_t position) {
    m_startedAt.reset();
    if (m_finished) return false;
    if (position >= m_order.size()) {
        if (!m_options.repeat) {
            m_finished = true;
            return false;
        }
        position = 0;
    }
    m_position = position;
    return true;
}

bool JukeboxCore::next() { return moveTo(m_position + 1); }

bool JukeboxCore::previous() {
    if (m_position > 0) return moveTo(m_position - 1);
    return moveTo(m_options.repeat ? m_order.size() - 1 : 0);
}

bool JukeboxCore::replay() { return moveTo(m_position); }

bool JukeboxCore::previousOrRestart() {
    return elapsed() < kRestartThreshold ? previous() : replay();
}

void JukeboxCore::startAt(std::size_t position) {
    if (position < m_order.size()) moveTo(position);
}

void JukeboxCore::stop() {
    m_finished = true;
    m_startedAt.reset();
}

std::string JukeboxCore::trackName() const {
    return "track " + std::to_string(number()) + "/" + std::to_string(m_order.size()) + " (" + trackSource(current()) + ")";
}
