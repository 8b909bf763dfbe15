#include "staging.h"

#include "archive_reader.h"
#include "regular_file.h"
#include "summary.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kCopierHeaderSize = 512;

// Whole-file sizes of the copier dumps that carry a 512-byte header: each is
// a ROM size the copiers knew, plus the header.
constexpr std::array<std::uint64_t, 12> kCopierFileSizes = {
    0x40200,  0x80200,  0xB6200,  0x100200, 0x102200, 0x140200,
    0x180200, 0x200200, 0x280200, 0x300200, 0x400200, 0x500200,
};

std::int32_t roundUpToBlocks(std::int32_t size) {
    return (size + kRomBlockSize - 1) / kRomBlockSize * kRomBlockSize;
}

// Why the SPC reader could not read `path`: it would not open, or it would
// not read.
void describeUnreadable(const std::string& path, std::string& why) {
    const RegularFile file = RegularFile::open(path, &why);
    std::uint8_t byte = 0;
    if (file.isOpen()) file.readAt(0, std::span(&byte, 1), &why);
}

}  // namespace

void RomImage::clear() {
    std::vector<std::uint8_t>().swap(data);  // give the memory back, not just the size
    size = 0;
}

bool hasCopierHeader(std::uint64_t fileSize) {
    return std::find(kCopierFileSizes.begin(), kCopierFileSizes.end(), fileSize) !=
           kCopierFileSizes.end();
}

namespace {

// Reads `buffer.size()` bytes from `offset` on; false on a read error.
using ReadAt = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> buffer)>;

// The size rules of a ROM image of `fileSize` bytes, read through `read`.
RomStageResult stageRomWith(std::uint64_t fileSize, const ReadAt& read, RomImage& rom, std::string* detail) {
    const bool skipHeader = hasCopierHeader(fileSize);
    const std::uint64_t start = skipHeader ? kCopierHeaderSize : 0;
    const std::uint64_t payload = fileSize - start;
    if (payload > static_cast<std::uint64_t>(kRomMaxSize)) {
        if (detail) *detail = std::to_string(payload) + " bytes of ROM image";
        return RomStageResult::TooLarge;
    }
    const std::int32_t romSize = std::max(static_cast<std::int32_t>(payload), kRomBlockSize);
    try {
        rom.data.assign(static_cast<std::size_t>(roundUpToBlocks(romSize)), 0);
    } catch (const std::bad_alloc&) {
        rom.clear();
        return RomStageResult::NoMemory;
    }
    if (!read(start, std::span(rom.data.data(), static_cast<std::size_t>(romSize)))) {
        rom.clear();
        return RomStageResult::NotFound;
    }
    rom.size = romSize;
    return RomStageResult::Staged;
}

}  // namespace

RomStageResult stageRom(const std::string& path, RomImage& rom, std::string* detail) {
    rom.clear();
    const RegularFile file = RegularFile::open(path, detail);
    if (!file.isOpen()) return RomStageResult::NotFound;
    // Bounded by the buffer: a file that grew since fstat is not read further,
    // one that shrank leaves zeros behind its end. A read error stages nothing.
    return stageRomWith(file.size(), [&](std::uint64_t offset, std::span<std::uint8_t> buffer) {
        return file.readAt(offset, buffer, detail).has_value();
    }, rom, detail);
}

RomStageResult stageRomBytes(std::span<const std::uint8_t> bytes, RomImage& rom, std::string* detail) {
    rom.clear();
    return stageRomWith(bytes.size(), [bytes](std::uint64_t offset, std::span<std::uint8_t> buffer) {
        const std::span<const std::uint8_t> rest = bytes.subspan(std::min<std::size_t>(offset, bytes.size()));
        std::copy_n(rest.begin(), std::min(rest.size(), buffer.size()), buffer.begin());
        return true;
    }, rom, detail);
}

namespace {

void setRomOutcome(RomStageResult staged, DropResult& result) {
    switch (staged) {
        case RomStageResult::Staged:
            result.outcome = DropOutcome::RomStaged;
            result.infoText = kRomOkText;
            break;
        case RomStageResult::NotFound:
            result.outcome = DropOutcome::RomNotFound;
            result.infoText = kRomNotFoundText;
            break;
        case RomStageResult::TooLarge:
            result.outcome = DropOutcome::RomTooLarge;
            break;
        case RomStageResult::NoMemory:
            result.outcome = DropOutcome::RomNoMemory;
            break;
    }
    ConvertLfToCrLf(result.infoText);
}

void setSpcOutcome(const SpcFile& spc, DropResult& result) {
    result.outcome = DropOutcome::SpcStaged;
    spc.BuildSummary(result.infoText);
    ConvertLfToCrLf(result.infoText);
}

std::string joined(const std::vector<std::string>& notes) {
    std::string text;
    for (const std::string& note : notes) text += (text.empty() ? "" : "; ") + note;
    return text;
}

}  // namespace

ArchiveLimits archiveLimits(bool spcOnly) {
    ArchiveLimits limits;
    limits.romMax = spcOnly ? 0 : static_cast<std::size_t>(kRomMaxSize) + kCopierHeaderSize;
    return limits;
}

DropResult stageArchiveMember(const ArchiveContents& contents, int track, SpcFile& spc, RomImage& rom) {
    DropResult result;
    result.outcome = DropOutcome::ArchiveWithoutSpc;
    rom.clear();
    spc.loaded = 0;
    result.note = joined(contents.notes);
    const std::size_t count = contents.spcFiles.size();
    result.trackCount = static_cast<int>(count);
    if (count == 0 && contents.rom) {
        result.member = contents.rom->name;
        setRomOutcome(stageRomBytes(*contents.rom->bytes, rom, &result.detail), result);
        return result;
    }
    if (count == 0) {
        result.detail = contents.notes.empty() ? "no SPC file in it" : result.note;
        return result;
    }
    if (track < 1 || static_cast<std::size_t>(track) > count) {
        result.outcome = DropOutcome::NoSuchTrack;
        result.detail = "track " + std::to_string(track) + " asked for, " + std::to_string(count) +
                        (count == 1 ? " SPC file" : " SPC files") + " in it";
        return result;
    }
    DropResult staged = stageSpcMember(contents.spcFiles[static_cast<std::size_t>(track) - 1], spc, rom);
    staged.note = std::move(result.note);
    staged.trackCount = result.trackCount;
    return staged;
}

DropResult stageSpcMember(const ArchiveMember& member, SpcFile& spc, RomImage& rom) {
    DropResult result;
    result.outcome = DropOutcome::ArchiveWithoutSpc;
    rom.clear();
    spc.loaded = 0;
    if (spc.LoadBytes(*member.bytes) != 0) {
        result.detail = "no memory for the SPC file";  // LoadBytes fails for nothing else
        return result;
    }
    result.member = member.name;
    result.memberBytes = member.bytes;
    setSpcOutcome(spc, result);
    return result;
}

DropResult stageDroppedFile(const std::string& path, bool spcOnly, SpcFile& spc, RomImage& rom, int track) {
    DropResult result;
    rom.clear();
    const int loadResult = spc.Load(path);
    const bool archive = loadResult == -2 && isArchiveFile(path);
    if (track != 1 && loadResult != -1 && !archive) {
        // A plain file is a set of one.
        spc.loaded = 0;
        result.outcome = DropOutcome::NoSuchTrack;
        result.detail = "track " + std::to_string(track) + " asked for, but not an archive";
        return result;
    }
    if (loadResult == 0) {
        setSpcOutcome(spc, result);
        return result;
    }
    if (archive) {
        std::string whyNot;
        if (std::optional<ArchiveContents> contents = readArchive(path, archiveLimits(spcOnly), &whyNot)) {
            auto kept = std::make_shared<const ArchiveContents>(std::move(*contents));
            DropResult staged = stageArchiveMember(*kept, track, spc, rom);
            staged.archive = std::move(kept);
            return staged;
        }
        result.outcome = DropOutcome::ArchiveWithoutSpc;
        result.detail = whyNot;
        return result;
    }
    if (spcOnly) {
        if (loadResult == -1) {
            describeUnreadable(path, result.detail);
        } else {
            result.detail = "no SPC signature";
        }
        return result;
    }
    setRomOutcome(stageRom(path, rom, &result.detail), result);
    return result;
}

std::string DropResult::reason() const {
    const std::string because = detail.empty() ? "" : " (" + detail + ")";
    switch (outcome) {
        case DropOutcome::SpcStaged: return "SPC file staged";
        case DropOutcome::RomStaged: return "ROM image staged";
        case DropOutcome::NotSpcSpcOnly:
            return "not an SPC file" + because +
                   "; without Travik.ini in the current directory only SPC files are taken";
        case DropOutcome::RomNotFound: return kRomNotFoundText + because;
        case DropOutcome::RomTooLarge:
            return "ROM image larger than 8,388,608 bytes" + because + ", not staged";
        case DropOutcome::RomNoMemory: return "no memory for the ROM image, not staged";
        case DropOutcome::ArchiveWithoutSpc: return "nothing to stage in the archive" + because;
        case DropOutcome::NoSuchTrack: return "no such track in the archive" + because;
    }
    return "nothing staged";
}

bool spcOnlyVariant() {
    // Tested for presence only, never read. A directory of that name is not a
    // file that opens for reading. Only a regular file is opened to test that:
    // opening a device node may act on the device, and a FIFO must not hold up
    // the start, so for those the permission to read stands in for the open.
    struct stat info {};
    if (::stat("Travik.ini", &info) != 0 || S_ISDIR(info.st_mode)) return true;
    if (S_ISREG(info.st_mode)) return openForReading("Travik.ini").get() < 0;
    if (S_ISSOCK(info.st_mode)) return true;  // a socket never opens
    return ::access("Travik.ini", R_OK) != 0;
}
