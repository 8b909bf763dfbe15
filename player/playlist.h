#pragma once
// The jukebox's list: SPC files named on the command line or found in the
// folders and playlists named there, each with what its tag says.

#include "archive_reader.h"
#include "play_length.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct Track {
    std::string path;    // the file; for an archive member, the archive
    std::string member;  // the member's name in the archive; empty for a plain file
    // An archive member's bytes, read once with its archive; null for a plain file.
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::string title;  // tag text, made safe for a terminal
    std::string game;
    std::optional<PlayLength> tagged;
    // A playlist's own length for the entry (#EXTINF), which wins over the tag.
    std::optional<std::chrono::milliseconds> listed;
};

// The tracks of `operands` in order; a folder gives its *.spc files (any
// case) in name order, without descending into subfolders; an archive (told
// by its content) its SPC files in name order, their bytes read once; an
// .m3u or .m3u8 playlist its entries, each taken as an operand, with the
// #EXTINF length in Track::listed. Whatever is not an SPC file, ROM images
// included, is left out and `note` hears why.
std::vector<Track> buildPlaylist(const std::vector<std::string>& operands,
                                 const std::function<void(const std::string&)>& note);

// The SPC members of an archive already read (at `path`) as tracks, in its
// order; a member that cannot be loaded for want of memory is left out.
std::vector<Track> archiveTracks(const std::string& path, const ArchiveContents& contents);

// True for a name ending in .spc, in any case.
bool hasSpcName(const std::string& path);

// Tag text for one terminal line: up to the first NUL, with every byte that
// is not printable ASCII shown as '?', so a tag cannot move the cursor.
std::string terminalSafe(const char* text, std::size_t size);

// The track's file for a person to read: "member (in archive)" for an
// archive's member, else the path; control bytes escaped.
std::string trackSource(const Track& track);
