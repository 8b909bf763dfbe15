#include "playlist.h"

#include "archive_reader.h"
#include "m3u_playlist.h"
#include "spc_file.h"
#include "staging.h"
#include "terminal_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <utility>

namespace fs = std::filesystem;

namespace {

using Note = std::function<void(const std::string&)>;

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

// Every SPC file of the archive, in name order, read once and kept in memory.
void addArchive(const std::string& path, std::vector<Track>& tracks, const std::function<void(const std::string&)>& note) {
    std::string whyNot;
    const std::optional<ArchiveContents> contents = readArchive(path, archiveLimits(true), &whyNot);
    if (!contents) {
        note("skipping " + path + ": " + whyNot);
        return;
    }
    for (const std::string& problem : contents->notes) note(path + ": " + problem);
    if (contents->spcFiles.empty()) note("skipping " + path + ": no SPC file in the archive");
    std::vector<Track> members = archiveTracks(path, *contents);
    std::move(members.begin(), members.end(), std::back_inserter(tracks));
}

}  // namespace

std::vector<Track> archiveTracks(const std::string& path, const ArchiveContents& contents) {
    std::vector<Track> tracks;
    for (const ArchiveMember& member : contents.spcFiles) {
        SpcFile spc;
        if (spc.LoadBytes(*member.bytes) != 0) continue;  // memory is short
        Track track;
        track.path = path;
        track.member = member.name;
        track.bytes = member.bytes;
        track.title = terminalSafe(spc.songTitle, sizeof spc.songTitle);
        track.game = terminalSafe(spc.gameTitle, sizeof spc.gameTitle);
        track.tagged = playLengthOf(*member.bytes);
        tracks.push_back(std::move(track));
    }
    return tracks;
}

namespace {

// A named file: an archive gives its SPC files, anything else is one file.
void addNamedFile(const std::string& path, std::vector<Track>& tracks, const std::function<void(const std::string&)>& note) {
    if (isArchiveFile(path)) {
        addArchive(path, tracks, note);
    } else {
        addFile(path, tracks, note);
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

// One list being built: its tracks, and the playlists read so far (by
// device and inode, so that any path to one counts).
struct Listing {
    std::vector<Track> tracks;
    const Note& note;
    std::set<std::pair<dev_t, ino_t>> playlistsRead;
};

void addOperand(const std::string& path, Listing& listing);

// Each playlist is read once per list: one that names itself, directly or
// through others, or is named again, is not read a second time.
void addPlaylist(const std::string& path, Listing& listing) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !listing.playlistsRead.emplace(info.st_dev, info.st_ino).second) {
        listing.note("skipping " + path + ": this playlist was read already");
        return;
    }
    std::string error;
    const std::optional<M3uPlaylist> playlist = readM3u(path, error);
    if (!playlist) {
        listing.note("skipping " + path + ": " + error);
        return;
    }
    // The playlist's own notes come in line order among its entries' notes.
    auto nextNote = playlist->notes.begin();
    const auto notesBefore = [&](std::size_t line) {
        for (; nextNote != playlist->notes.end() && nextNote->line < line; ++nextNote) {
            listing.note(path + " line " + std::to_string(nextNote->line) + ": " + nextNote->text);
        }
    };
    for (const M3uEntry& entry : playlist->entries) {
        notesBefore(entry.line);
        const std::size_t first = listing.tracks.size();
        addOperand(entry.location, listing);
        // The entry's length goes to every track it gave (all of a folder's)
        // that a nested playlist has not already given one.
        for (std::size_t i = first; i < listing.tracks.size() && entry.length; ++i) {
            if (!listing.tracks[i].listed) listing.tracks[i].listed = entry.length;
        }
    }
    notesBefore(SIZE_MAX);
}

// A file, a folder or a playlist, by what it is and then by its name.
void addOperand(const std::string& path, Listing& listing) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) {
        listing.note("skipping " + path + ": no such file or folder");
    } else if (fs::is_directory(status)) {
        addFolder(path, listing.tracks, listing.note);
    } else if (hasPlaylistExtension(path)) {
        addPlaylist(path, listing);
    } else {
        addNamedFile(path, listing.tracks, listing.note);
    }
}

}  // namespace

std::vector<Track> buildPlaylist(const std::vector<std::string>& operands, const Note& note) {
    Listing listing{{}, note, {}};
    for (const std::string& operand : operands) addOperand(operand, listing);
    return std::move(listing.tracks);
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

std::string trackSource(const Track& track) {
    if (track.member.empty()) return escapeControls(track.path);
    return escapeControls(track.member) + " (in " + escapeControls(fs::path(track.path).filename().string()) + ")";
}
