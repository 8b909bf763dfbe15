#include "m3u_playlist.h"

#include "regular_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kExtinf = "#EXTINF:";
constexpr long long kLongestMillis = 24LL * 60 * 60 * 1000;

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "#EXTINF:" stripped: seconds with up to three decimals counted (more are
// dropped), then anything (attributes) up to the comma and the title.
// A sign, no digits, zero or a value out of range gives no length.
void readExtinf(std::string_view rest, std::optional<std::chrono::milliseconds>& length, std::string& title) {
    const std::size_t comma = rest.find(',');
    title = comma == std::string_view::npos ? std::string() : std::string(trimmed(rest.substr(comma + 1)));
    std::string_view number = trimmed(rest.substr(0, comma));
    length.reset();
    long long millis = 0;
    std::size_t i = 0;
    for (; i < number.size() && isDigit(number[i]); ++i) {
        millis = millis * 10 + (number[i] - '0') * 1000;
        if (millis > kLongestMillis) return;
    }
    if (i < number.size() && number[i] == '.') {
        long long scale = 100;
        for (++i; i < number.size() && isDigit(number[i]); ++i, scale /= 10) millis += (number[i] - '0') * scale;
    }
    if (millis > 0 && millis <= kLongestMillis) length = std::chrono::milliseconds(millis);
}

bool isUrl(std::string_view location) {
    const std::size_t colon = location.find("://");
    if (colon == std::string_view::npos || colon == 0) return false;
    return std::all_of(location.begin(), location.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

}  // namespace

std::optional<M3uPlaylist> parseM3u(std::string_view text, const std::string& folder, std::string& error) {
    if (text.size() > kM3uMostBytes) {
        error = "the playlist is larger than 1 MiB";
        return std::nullopt;
    }
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    M3uPlaylist playlist;
    std::optional<std::chrono::milliseconds> length;
    std::string title;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.size() > kM3uLongestLine) {
            error = "line " + std::to_string(lineNumber) + " is longer than " + std::to_string(kM3uLongestLine) +
                    " bytes";
            return std::nullopt;
        }
        line = trimmed(line);
        if (line.empty()) continue;
        if (line.find('\0') != std::string_view::npos) {
            playlist.notes.push_back({lineNumber, "skipped: holds a NUL byte"});
        } else if (startsWithNoCase(line, kExtinf)) {
            readExtinf(line.substr(kExtinf.size()), length, title);
            continue;  // it belongs to the next entry
        } else if (line.starts_with('#')) {
            continue;
        } else if (isUrl(line)) {
            playlist.notes.push_back({lineNumber, "skipping " + std::string(line) + ": a URL, not a file"});
        } else {
            M3uEntry entry;
            // An absolute entry replaces the folder in the join.
            entry.location = folder.empty() ? std::string(line) : (std::filesystem::path(folder) / line).string();
            entry.length = length;
            entry.title = std::move(title);
            entry.line = lineNumber;
            playlist.entries.push_back(std::move(entry));
        }
        length.reset();
        title.clear();
    }
    return playlist;
}

std::optional<M3uPlaylist> readM3u(const std::string& path, std::string& error) {
    std::string why;
    const RegularFile file = RegularFile::open(path, &why);
    if (!file.isOpen()) {
        error = "cannot be read (" + why + ")";
        return std::nullopt;
    }
    if (file.size() > kM3uMostBytes) {
        error = "the playlist is larger than 1 MiB";
        return std::nullopt;
    }
    // One byte more than the size taken, so a file that grew since is
    // refused rather than cut short.
    std::string text(static_cast<std::size_t>(file.size()) + 1, '\0');
    const std::optional<std::size_t> got =
        file.readAt(0, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()), &why);
    if (!got) {
        error = "cannot be read (" + why + ")";
        return std::nullopt;
    }
    if (*got > file.size()) {
        error = "the playlist changed while it was read";
        return std::nullopt;
    }
    text.resize(*got);
    return parseM3u(text, std::filesystem::path(path).parent_path().string(), error);
}

bool hasPlaylistExtension(std::string_view path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    return startsWithNoCase(extension, ".m3u") && (extension.size() == 4 || extension.substr(4) == "8");
}
