// libFuzzer target: archive bytes from memory through the archive reader,
// with small limits so that the size and budget paths are reached, and every
// SPC file it gives staged as the shells would stage it.

#include "archive_reader.h"
#include "memory_file.h"
#include "spc_file.h"
#include "staging.h"

#include <cstdint>
#include <cstdlib>
#include <span>

// libarchive is built without the sanitizer and sizes some buffers from
// header fields: a RAR 5 header can make it ask malloc for nearly 2^64 bytes.
// Outside the sanitizer malloc says no and libarchive reports the archive as
// damaged, which the reader passes on; the sanitizer would end the run
// instead. So here, too, an impossible allocation fails rather than aborts.
// Our own code gains nothing from this: an impossible `new` still throws,
// and an uncaught exception still ends the run.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

// libarchive turns each member's DOS time into a time_t with mktime, and
// glibc's mktime, with TZ unset, looks at /etc/localtime again on every call
// (a stat and often a re-read of the file): a tenth of the run. A fixed zone
// is read once; the times themselves are never looked at.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("TZ", "UTC0", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ArchiveLimits limits;
    limits.spcMax = 70000;
    limits.romMax = 140000;
    limits.budget = 300000;
    const std::optional<ArchiveContents> contents = readArchive(std::span(data, size), limits);
    if (!contents) return 0;
    require(contents->unpackedBytes <= limits.budget);
    for (std::size_t i = 0; i < contents->spcFiles.size(); ++i) {
        const ArchiveMember& member = contents->spcFiles[i];
        require(member.bytes && member.bytes->size() <= limits.spcMax && hasSpcSignature(*member.bytes));
        require(i == 0 || contents->spcFiles[i - 1].name <= member.name);
        SpcFile spc;
        RomImage rom;
        const DropResult staged = stageArchiveMember(*contents, static_cast<int>(i) + 1, spc, rom);
        require(staged.outcome == DropOutcome::SpcStaged && staged.memberBytes == member.bytes);
    }
    if (contents->rom) require(contents->spcFiles.empty() && contents->rom->bytes->size() <= limits.romMax);
    return 0;
}
