#include "archive_reader.h"

#include "regular_file.h"
#include "spc_file.h"
#include "terminal_text.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kSignatureBytes = 11;

// The leading bytes of the kinds we read; SFX archives (an executable in
// front) are not taken, so no ROM image can pass for one.
constexpr std::string_view kMagics[] = {
    {"Rar!\x1a\x07\x00", 7},           // RAR 1.5 to 4
    {"Rar!\x1a\x07\x01\x00", 8},       // RAR 5
    {"7z\xbc\xaf\x27\x1c", 6},         // 7z
    {"PK\x03\x04", 4},                 // zip, a member first
    {"PK\x05\x06", 4},                 // zip without members
};
constexpr std::size_t kLongestMagic = 8;

// Reading an archive file through RegularFile keeps FIFOs and devices out,
// as for every other dropped file.
struct FileSource {
    RegularFile file;
    std::uint64_t offset = 0;
    std::array<std::uint8_t, kChunk> buffer{};
    std::string error;
};

la_ssize_t readFile(archive* a, void* data, const void** out) {
    auto& source = *static_cast<FileSource*>(data);
    const std::optional<std::size_t> got = source.file.readAt(source.offset, source.buffer, &source.error);
    if (!got) {
        archive_set_error(a, EIO, "%s", source.error.c_str());
        return -1;
    }
    source.offset += *got;
    *out = source.buffer.data();
    return static_cast<la_ssize_t>(*got);
}

la_int64_t seekFile(archive*, void* data, la_int64_t offset, int whence) {
    auto& source = *static_cast<FileSource*>(data);
    const auto size = static_cast<la_int64_t>(source.file.size());
    la_int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<la_int64_t>(source.offset);
    if (whence == SEEK_END) base = size;
    const la_int64_t target = base + offset;
    if (target < 0) return ARCHIVE_FATAL;
    source.offset = static_cast<std::uint64_t>(target);
    return target;
}

la_int64_t skipFile(archive*, void* data, la_int64_t request) {
    auto& source = *static_cast<FileSource*>(data);
    const std::uint64_t step = request > 0 ? static_cast<std::uint64_t>(request) : 0;
    const std::uint64_t to = std::min(source.file.size(), source.offset + step);
    if (to <= source.offset) return 0;
    const auto skipped = static_cast<la_int64_t>(to - source.offset);
    source.offset = to;
    return skipped;
}

ArchivePtr newReader() {
    ArchivePtr a(archive_read_new());
    if (!a) return a;
    // Only real archive kinds: "raw" or "empty" would take any file.
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
    archive_read_support_format_7zip(a.get());
    archive_read_support_format_zip(a.get());
    return a;
}

std::string errorOf(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

bool hasSpcSignatureAt(const std::vector<std::uint8_t>& bytes) {
    return hasSpcSignature(std::span(bytes.data(), std::min(bytes.size(), kSignatureBytes)));
}

class MemberWalk {
public:
    MemberWalk(archive* a, const ArchiveLimits& limits, ArchiveContents& contents)
        : m_a(a), m_limits(limits), m_contents(contents) {}

    void run() {
        for (;;) {
            archive_entry* entry = nullptr;
            const int r = archive_read_next_header(m_a, &entry);
            if (r == ARCHIVE_EOF) break;
            if (r < ARCHIVE_WARN) {
                stopped(errorOf(m_a));
                break;
            }
            if (archive_entry_filetype(entry) != AE_IFREG) continue;  // folders, links
            ++m_files;
            if (!takeMember(entry)) break;
        }
        finish();
    }

private:
    void note(std::string text) { m_contents.notes.push_back(std::move(text)); }

    void noteEncrypted() {
        if (!m_contents.encrypted) note(kEncryptedArchiveText);
        m_contents.encrypted = true;
    }

    void stopped(const std::string& why) {
        if (archive_read_has_encrypted_entries(m_a) > 0) {
            noteEncrypted();
            return;
        }
        note("the archive is damaged; read up to there: " + escapeControls(why));
    }

    // False when the whole archive stops here.
    bool takeMember(archive_entry* entry) {
        const char* rawName = archive_entry_pathname(entry);
        std::string name = rawName ? rawName : "";
        if (archive_entry_is_encrypted(entry)) {
            noteEncrypted();
            return true;
        }
        const bool romCandidate = m_limits.romMax > 0 && m_files == 1;
        const std::size_t cap = romCandidate ? std::max(m_limits.spcMax, m_limits.romMax) : m_limits.spcMax;
        if (archive_entry_size_is_set(entry) && static_cast<std::uint64_t>(archive_entry_size(entry)) > cap) {
            tooLarge(name, romCandidate);
            return true;  // the next header skips its data unread
        }
        auto bytes = std::make_shared<std::vector<std::uint8_t>>();
        for (;;) {
            const std::uint64_t left = m_limits.budget - m_contents.unpackedBytes;
            if (left == 0) {
                note("stopped after " + std::to_string(m_limits.budget) +
                     " unpacked bytes; the rest of the archive is left out");
                return false;
            }
            // A member that cannot be the ROM is read no further than its signature first.
            const std::size_t step = bytes->empty() && !romCandidate ? kSignatureBytes : kChunk;
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>({step, left, cap + 1 - bytes->size()}));
            // Read into the scratch chunk, not a zero-filled tail of the member:
            // most reads return far less than they may.
            const la_ssize_t got = archive_read_data(m_a, m_scratch.get(), want);
            if (got < 0) {
                stopped(errorOf(m_a));
                return got != ARCHIVE_FATAL;  // a failed member leaves the others readable
            }
            bytes->insert(bytes->end(), m_scratch.get(), m_scratch.get() + got);
            m_contents.unpackedBytes += static_cast<std::uint64_t>(got);
            if (got == 0) break;
            if (bytes->size() > cap) {
                tooLarge(name, romCandidate);
                return true;
            }
            // The signature decides: no SPC file and no possible ROM is not read on.
            if (!romCandidate && bytes->size() >= kSignatureBytes && !hasSpcSignatureAt(*bytes)) return true;
        }
        if (bytes->size() <= m_limits.spcMax && hasSpcSignatureAt(*bytes)) {
            m_contents.spcFiles.push_back({std::move(name), std::move(bytes)});
        } else if (romCandidate) {
            m_rom = ArchiveMember{std::move(name), std::move(bytes)};
        }
        return true;
    }

    void tooLarge(const std::string& name, bool romCandidate) {
        note(escapeControls(name) + ": too large for " + (romCandidate ? "a ROM image" : "an SPC file") +
             ", left out");
    }

    void finish() {
        std::stable_sort(m_contents.spcFiles.begin(), m_contents.spcFiles.end(),
                         [](const ArchiveMember& x, const ArchiveMember& y) { return x.name < y.name; });
        if (m_rom && m_files == 1 && m_contents.spcFiles.empty()) m_contents.rom = std::move(m_rom);
    }

    archive* m_a;
    const ArchiveLimits& m_limits;
    ArchiveContents& m_contents;
    std::size_t m_files = 0;
    std::optional<ArchiveMember> m_rom;
    std::unique_ptr<std::uint8_t[]> m_scratch = std::make_unique_for_overwrite<std::uint8_t[]>(kChunk);
};

ArchiveContents walk(archive* a, const ArchiveLimits& limits) {
    ArchiveContents contents;
    MemberWalk(a, limits, contents).run();
    return contents;
}

}  // namespace

bool looksLikeArchive(std::span<const std::uint8_t> head) {
    const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    return std::any_of(std::begin(kMagics), std::end(kMagics),
                       [text](std::string_view magic) { return text.starts_with(magic); });
}

bool isArchiveFile(const std::string& path) {
    const RegularFile file = RegularFile::open(path);
    std::array<std::uint8_t, kLongestMagic> head{};
    if (!file.isOpen()) return false;
    const std::optional<std::size_t> got = file.readAt(0, head);
    return got && looksLikeArchive(std::span(head.data(), *got));
}

std::optional<ArchiveContents> readArchive(const std::string& path, const ArchiveLimits& limits,
                                           std::string* whyNot) {
    auto source = std::make_unique<FileSource>();
    source->file = RegularFile::open(path, whyNot);
    if (!source->file.isOpen()) return std::nullopt;
    std::array<std::uint8_t, kLongestMagic> head{};
    const std::optional<std::size_t> got = source->file.readAt(0, head, whyNot);
    if (!got) return std::nullopt;
    if (!looksLikeArchive(std::span(head.data(), *got))) {
        if (whyNot) *whyNot = "not an archive";
        return std::nullopt;
    }
    ArchivePtr a = newReader();
    if (!a) return std::nullopt;
    archive_read_set_read_callback(a.get(), readFile);
    archive_read_set_seek_callback(a.get(), seekFile);
    archive_read_set_skip_callback(a.get(), skipFile);
    archive_read_set_callback_data(a.get(), source.get());
    if (archive_read_open1(a.get()) != ARCHIVE_OK) {
        if (whyNot) *whyNot = errorOf(a.get());
        return std::nullopt;
    }
    return walk(a.get(), limits);
}

std::optional<ArchiveContents> readArchive(std::span<const std::uint8_t> bytes, const ArchiveLimits& limits,
                                           std::string* whyNot) {
    if (!looksLikeArchive(bytes.first(std::min(bytes.size(), kLongestMagic)))) {
        if (whyNot) *whyNot = "not an archive";
        return std::nullopt;
    }
    ArchivePtr a = newReader();
    if (!a) return std::nullopt;
    if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
        if (whyNot) *whyNot = errorOf(a.get());
        return std::nullopt;
    }
    return walk(a.get(), limits);
}
