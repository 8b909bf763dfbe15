#include "playlist.h"

#include "spc_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

bool hasSpcExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".spc";
}

// The file as a track, or the reason it is none.
std::optional<Track> trackOf(const std::string& path, std::string& whyNot) {
    SpcFile spc;
    switch (spc.Load(path)) {
    case 0: break;
    case -2: whyNot = "not an SPC file"; return std::nullopt;
    default: whyNot = "cannot be read"; return std::nullopt;
    }
    Track track;
    track.path = path;
    track.title = terminalSafe(spc.songTitle, sizeof spc.songTitle);
    track.game = terminalSafe(spc.gameTitle, sizeof spc.gameTitle);
    track.tagged = readPlayLength(path);
    return track;
}

void addFile(const std::string& path, std::vector<Track>& tracks, const std::function<void(const std::string&)>& note) {
    std::string whyNot;
    if (std::optional<Track> track = trackOf(path, whyNot)) {
        tracks.push_back(std::move(*track));
    } else {
        note("skipping " + path + ": " + whyNot);
    }
}

void addFolder(const fs::path& folder, std::vector<Track>& tracks, const std::function<void(const std::string&)>& note) {
    std::vector<fs::path> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path());
    }
    if (error) {
        note("skipping " + folder.string() + ": " + error.message());
        return;
    }
    std::sort(names.begin(), names.end());
    for (const fs::path& name : names) {
        std::error_code ignored;
        if (fs::is_directory(name, ignored)) continue;  // only the folder itself is searched
        if (!hasSpcExtension(name)) {
            note("skipping " + name.string() + ": not a .spc file");
            continue;
        }
        addFile(name.string(), tracks, note);
    }
}

}  // namespace

std::vector<Track> buildPlaylist(const std::vector<std::string>& operands,
                                 const std::function<void(const std::string&)>& note) {
    std::vector<Track> tracks;
    for (const std::string& operand : operands) {
        std::error_code error;
        const fs::file_status status = fs::status(operand, error);
        if (error || !fs::exists(status)) {
            note("skipping " + operand + ": no such file or folder");
        } else if (fs::is_directory(status)) {
            addFolder(operand, tracks, note);
        } else {
            addFile(operand, tracks, note);
        }
    }
    return tracks;
}

bool hasSpcName(const std::string& path) { return hasSpcExtension(path); }

std::string terminalSafe(const char* text, std::size_t size) {
    std::string safe(text, strnlen(text, size));
    for (char& c : safe) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) c = '?';
    }
    return safe;
}
