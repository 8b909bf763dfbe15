#pragma once
// How long an SPC file wants to be played, from its tags: the ID666 tag in
// the header (seconds before the fade, fade in milliseconds, text or binary
// layout by header byte 0xD2) and the extended xid6 chunk after the SPC
// image (intro, loop x loop count, end and fade, in 1/64,000 s ticks), which
// wins wherever it gives a sane value.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct PlayLength {
    std::chrono::milliseconds play{0};  // before the fade starts
    std::chrono::milliseconds fade{0};
    std::chrono::milliseconds total() const { return play + fade; }
    bool operator==(const PlayLength&) const = default;
};

// Nothing for values that cannot be meant: garbage digits, a zero play time,
// more than 24 hours in all. A damaged xid6 chunk is ignored as a whole and
// the ID666 tag decides.
std::optional<PlayLength> playLengthOf(std::span<const std::uint8_t> file);

// Reads the tags of the file at `path`; nothing when it cannot be read or
// carries no usable length.
std::optional<PlayLength> readPlayLength(const std::string& path);
