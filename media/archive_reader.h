#pragma once
// SPC sets shared as one archive (RAR, often renamed .rsn; 7z; zip), read
// once from front to back through libarchive, never extracted to disk.
// Archives are untrusted input: members are size-capped, the unpacked bytes
// of one archive are budgeted, and a damaged or encrypted archive keeps what
// was read before the trouble.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr char kEncryptedArchiveText[] = "encrypted archives are not supported";

struct ArchiveMember {
    std::string name;  // as stored: bytes, not necessarily UTF-8
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

struct ArchiveLimits {
    std::size_t spcMax = 1 << 20;              // a larger member is no SPC file
    std::size_t romMax = 0;                    // 0: ROM members are not looked for
    std::uint64_t budget = std::uint64_t{64} << 20;  // unpacked bytes read per archive
};

struct ArchiveContents {
    std::vector<ArchiveMember> spcFiles;  // in byte order of their names
    // The archive's only member when it is no SPC file and ROM members are
    // looked for; its size is not checked beyond romMax.
    std::optional<ArchiveMember> rom;
    // Why reading stopped early or left members out (damage, encryption, the
    // budget, an oversized member); empty when nothing went wrong.
    std::vector<std::string> notes;
    bool encrypted = false;           // a member or the archive is encrypted
    std::uint64_t unpackedBytes = 0;  // member bytes taken out of the archive
};

// True when `head` (the first bytes of a file) starts like an archive of a
// kind we read. Never true for an SPC file.
bool looksLikeArchive(std::span<const std::uint8_t> head);

// True when the file at `path` starts like an archive of a kind we read.
bool isArchiveFile(const std::string& path);

// Reads the archive at `path`. Nothing when it does not open or is no
// archive of a kind we read; `whyNot`, when given, then says why.
std::optional<ArchiveContents> readArchive(const std::string& path, const ArchiveLimits& limits,
                                           std::string* whyNot = nullptr);

// The same for an archive in memory.
std::optional<ArchiveContents> readArchive(std::span<const std::uint8_t> bytes, const ArchiveLimits& limits,
                                           std::string* whyNot = nullptr);
