// libFuzzer target: any bytes as m3u playlist text, from memory and through
// the file reader. Whatever is taken must be entries that name something, in
// line order, with sane lengths; the only text refused is a too long line.

#include "m3u_playlist.h"
#include "memory_file.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

bool hasLongLine(std::string_view text) {
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::size_t length = end - start;
        if (length > 0 && text[end - 1] == '\r') --length;
        if (length > kM3uLongestLine) return true;
        start = end + 1;
    }
    return false;
}

void checkEntries(const M3uPlaylist& playlist, std::size_t lines) {
    std::size_t lastLine = 0;
    for (const M3uEntry& entry : playlist.entries) {
        require(entry.line > lastLine && entry.line <= lines);
        lastLine = entry.line;
        // Relative entries were joined to the folder, absolute ones kept: a path either way.
        require(entry.location.starts_with('/'));
        require(entry.location.find_first_of(std::string_view("\n\0", 2)) == std::string::npos);
        if (entry.length) require(entry.length->count() > 0 && entry.length->count() <= 24LL * 60 * 60 * 1000);
    }
    lastLine = 0;
    for (const M3uNote& note : playlist.notes) {
        require(note.line > lastLine && note.line <= lines && !note.text.empty());
        lastLine = note.line;
    }
}

bool sameEntries(const M3uPlaylist& a, const M3uPlaylist& b) {
    if (a.entries.size() != b.entries.size() || !(a.notes == b.notes)) return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const M3uEntry& x = a.entries[i];
        const M3uEntry& y = b.entries[i];
        if (x.location != y.location || x.length != y.length || x.title != y.title || x.line != y.line) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file;
    const std::string& path = file.fill({data, size});
    // Where the file lives (/dev/shm, or /proc/self/fd): its entries' folder.
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<M3uPlaylist> parsed = parseM3u(text, folder, error);
    require(parsed.has_value() == !hasLongLine(text));
    require(parsed.has_value() == error.empty());
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (parsed) checkEntries(*parsed, lines);

    // The file reader gives the very same, its folder being the file's.
    std::string fileError;
    const std::optional<M3uPlaylist> read = readM3u(path, fileError);
    require(read.has_value() == parsed.has_value() && fileError == error);
    if (read) require(sameEntries(*read, *parsed));
    return 0;
}
