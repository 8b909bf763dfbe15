// libFuzzer target: the staging of a dropped file in both variants, with a
// file size of the fuzzer's choosing. The input's first three bytes (least
// significant first) hold a size and the fourth says how much of it counts:
// when it is at most 23, its low (fourth + 1) bits, taken modulo 9 MiB + 1
// past 9 MiB. Every size up to 9 MiB stays reachable (every copier size and
// both sides of the 8 MiB limit), yet a random input mostly picks a small one:
// a file of megabytes costs a page fault per 4 KiB of its buffer. A fourth
// byte above 23 makes the file the rest of the input. Bytes past the input
// read as zero (a sparse file). A file that starts like an archive is staged
// as one, through libarchive.

#include "archive_reader.h"
#include "memory_file.h"
#include "spc_file.h"
#include "staging.h"
#include "summary.h"

#include <algorithm>
#include <cstring>
#include <string>

// libarchive asks malloc for impossible sizes on some damaged archives and
// takes the failure as damage; under ASan that request would abort instead.
// Our own code gains nothing from this: an impossible `new` still throws.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

constexpr std::uint64_t kLargestChosenSize = 9 * 1024 * 1024;
constexpr std::uint8_t kLargestSizeClass = 23;
constexpr std::uint64_t kCopierHeader = 512;

void requireCrLf(const std::string& text) {
    for (const char* lf = static_cast<const char*>(std::memchr(text.data(), '\n', text.size())); lf;
         lf = static_cast<const char*>(std::memchr(lf + 1, '\n', text.size() - (lf + 1 - text.data())))) {
        require(lf > text.data() && lf[-1] == '\r');
    }
}

// All zero when the first byte is and every byte equals the one before it:
// one memcmp of the bytes against themselves one further on. A loop here
// would be traced compare by compare over megabytes, and its trip count would
// reward the fuzzer for every larger file (kept in the corpus, then mutated
// over and over at a page fault per 4 KiB).
bool allZero(std::span<const std::uint8_t> bytes) {
    return bytes.empty() || (bytes[0] == 0 && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0);
}

// What a ROM staging of `contents` padded to `fileSize` must give.
void requireRom(const DropResult& result, const RomImage& rom, std::span<const std::uint8_t> contents,
                std::uint64_t fileSize) {
    const std::uint64_t start = hasCopierHeader(fileSize) ? kCopierHeader : 0;
    const std::uint64_t payload = fileSize - start;
    if (payload > static_cast<std::uint64_t>(kRomMaxSize)) {
        require(result.outcome == DropOutcome::RomTooLarge && result.infoText.empty() && rom.size == 0);
        return;
    }
    require(result.outcome == DropOutcome::RomStaged && result.infoText == kRomOkText);
    require(static_cast<std::uint64_t>(rom.size) == std::max<std::uint64_t>(payload, kRomBlockSize));
    require(rom.data.size() % kRomBlockSize == 0 && rom.data.size() >= static_cast<std::size_t>(rom.size) &&
            rom.data.size() < static_cast<std::size_t>(rom.size) + kRomBlockSize);
    // The payload starts behind the copier header; everything past the
    // input's bytes is zero.
    const std::size_t given = contents.size() > start ? contents.size() - static_cast<std::size_t>(start) : 0;
    const std::size_t compared = std::min<std::size_t>(given, static_cast<std::size_t>(payload));
    require(compared == 0 || std::memcmp(contents.data() + start, rom.data.data(), compared) == 0);
    require(allZero(std::span(rom.data).subspan(compared)));
}

// An archive stages one of its members or nothing, and says which.
void requireArchiveOutcome(const DropResult& result, const SpcFile& spc, const RomImage& rom, bool spcOnly) {
    switch (result.outcome) {
    case DropOutcome::SpcStaged: {
        require(spc.loaded && rom.size == 0 && !result.member.empty());
        std::string again;
        spc.BuildSummary(again);
        ConvertLfToCrLf(again);
        require(again == result.infoText);
        return;
    }
    case DropOutcome::RomStaged:
        require(!spcOnly && !spc.loaded && rom.size > 0 && rom.size <= kRomMaxSize && result.infoText == kRomOkText);
        return;
    case DropOutcome::ArchiveWithoutSpc:
    case DropOutcome::RomTooLarge:
    case DropOutcome::RomNoMemory:
        require(!spc.loaded && rom.size == 0 && result.infoText.empty());
        return;
    default: require(false);
    }
}

// The file size the input's first four bytes choose, given what follows them.
std::uint64_t chosenFileSize(const std::uint8_t* word, std::size_t rest) {
    const std::uint8_t sizeClass = word[3];
    if (sizeClass > kLargestSizeClass) return rest;
    const std::uint64_t literal = word[0] | word[1] << 8 | static_cast<std::uint64_t>(word[2]) << 16;
    const std::uint64_t size = literal & ((std::uint64_t{2} << sizeClass) - 1);
    return size <= kLargestChosenSize ? size : size % (kLargestChosenSize + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file;
    if (size < 4) return -1;  // not worth keeping
    std::span<const std::uint8_t> contents(data + 4, size - 4);
    const std::uint64_t fileSize = chosenFileSize(data, contents.size());
    contents = contents.first(std::min<std::size_t>(contents.size(), fileSize));
    const std::string& path = file.fill(contents, fileSize);

    const bool isSpc = contents.size() >= 11 && std::memcmp(contents.data(), "SNES-SPC700", 11) == 0;
    const bool isArchive = looksLikeArchive(contents);
    for (const bool spcOnly : {false, true}) {
        SpcFile spc;
        RomImage rom;
        const DropResult result = stageDroppedFile(path, spcOnly, spc, rom);
        requireCrLf(result.infoText);
        if (isSpc) {
            require(result.outcome == DropOutcome::SpcStaged && spc.loaded && rom.size == 0);
            std::string again;
            spc.BuildSummary(again);
            ConvertLfToCrLf(again);
            require(again == result.infoText);
        } else if (isArchive) {
            requireArchiveOutcome(result, spc, rom, spcOnly);
        } else if (spcOnly) {
            require(result.outcome == DropOutcome::NotSpcSpcOnly && result.infoText.empty() &&
                    !spc.loaded && rom.size == 0);
        } else {
            require(!spc.loaded);
            requireRom(result, rom, contents, fileSize);
        }
        require(!result.reason().empty());
    }
    return 0;
}
