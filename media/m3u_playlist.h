#pragma once
// Playlists in the m3u / m3u8 form that SPC players keep: one location a
// line, optionally behind "#EXTINF:seconds,title", with "#EXTM3U" and any
// other '#' line taken as a comment. The text comes from outside and is
// bounded: a file over kM3uMostBytes or a line over kM3uLongestLine bytes
// is refused whole.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kM3uMostBytes = 1 << 20;
inline constexpr std::size_t kM3uLongestLine = 8192;

struct M3uEntry {
    // A path: a relative one joined to the playlist's folder, an absolute one as written.
    std::string location;
    // From #EXTINF; nothing for a missing, negative, zero or over-24-hour value.
    std::optional<std::chrono::milliseconds> length;
    std::string title;  // after the comma of #EXTINF, as written; for display only
    std::size_t line = 0;  // counted from 1
};

// A line left out (a URL, a line holding a NUL byte) and why.
struct M3uNote {
    std::size_t line = 0;
    std::string text;
    bool operator==(const M3uNote&) const = default;
};

struct M3uPlaylist {
    std::vector<M3uEntry> entries;
    std::vector<M3uNote> notes;  // in line order
};

// Parses playlist text. `folder` is where relative entries are found (empty:
// the current directory). Nothing, with `error`, when the text is refused.
std::optional<M3uPlaylist> parseM3u(std::string_view text, const std::string& folder, std::string& error);

// Reads and parses the playlist file at `path` (a regular file only; never
// more than kM3uMostBytes + 1 bytes are read). Relative entries are taken
// from the playlist's own folder. `error` carries Linux's reason where there is one.
std::optional<M3uPlaylist> readM3u(const std::string& path, std::string& error);

// True for a name ending in .m3u or .m3u8, in any case.
bool hasPlaylistExtension(std::string_view path);
