#include "spc_file.h"

#include "regular_file.h"
#include "spc_header.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <utility>

namespace {

using Header = std::array<std::uint8_t, spc_header::kSize>;
using spc_header::Field;

constexpr char kSignatureText[] = "SNES-SPC700";
static_assert(sizeof(kSignatureText) - 1 == spc_header::kSignature.size);

template <Field F>
std::span<const std::uint8_t, F.size> bytesOf(const Header& header) {
    static_assert(spc_header::fits(F));
    return std::span<const std::uint8_t, F.size>(header.data() + F.offset, F.size);
}

template <Field F>
std::uint8_t byteAt(const Header& header) {
    return bytesOf<F>(header)[0];
}

// Little-endian number of F.size bytes.
template <Field F>
std::uint32_t numberAt(const Header& header) {
    static_assert(F.size <= 4);
    std::uint32_t value = 0;
    const auto bytes = bytesOf<F>(header);
    for (std::size_t i = F.size; i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

// Clears the whole field, then copies the header bytes; the field's last byte
// always stays NUL.
template <Field F, std::size_t N>
void copyText(const Header& header, char (&field)[N]) {
    static_assert(F.size < N, "the field must keep room for its NUL");
    std::memset(field, 0, N);
    const auto bytes = bytesOf<F>(header);
    std::copy(bytes.begin(), bytes.end(), field);
}

// The tag's decimal reading, quirks kept: the first byte counts whatever it
// is (three 0 bytes read as -48), later 0 bytes are skipped without ending
// the run, and nothing is tested for being a digit. Five bytes at most keep
// the value far inside 32 bits.
template <Field F>
std::int32_t decimalAt(const Header& header) {
    static_assert(F.size <= 5);
    const auto bytes = bytesOf<F>(header);
    std::int32_t value = static_cast<std::int32_t>(bytes[0]) - '0';
    for (std::size_t i = 1; i < F.size; ++i) {
        if (bytes[i] != 0) value = value * 10 + static_cast<std::int32_t>(bytes[i]) - '0';
    }
    return value;
}

void readTextLayout(const Header& header, SpcFile& spc) {
    copyText<spc_header::kTextDate>(header, spc.dumpDate);
    spc.songLength = decimalAt<spc_header::kTextSongLength>(header);
    spc.fadeLength = decimalAt<spc_header::kTextFadeLength>(header);
    copyText<spc_header::kTextArtist>(header, spc.artist);
}

void readBinaryLayout(const Header& header, SpcFile& spc) {
    const unsigned year = numberAt<spc_header::kBinaryYear>(header);
    const unsigned month = byteAt<spc_header::kBinaryMonth>(header);
    const unsigned day = byteAt<spc_header::kBinaryDay>(header);
    // At most "65535/255/255": 13 characters and the NUL.
    std::snprintf(spc.dumpDate, sizeof spc.dumpDate, "%u/%02u/%02u", year, month, day);
    spc.songLength = static_cast<std::int32_t>(numberAt<spc_header::kBinarySongLength>(header));
    spc.fadeLength = static_cast<std::int32_t>(numberAt<spc_header::kBinaryFadeLength>(header));
    copyText<spc_header::kBinaryArtist>(header, spc.artist);
}

void readRegistersAndTag(const Header& header, SpcFile& spc) {
    spc.tagType = byteAt<spc_header::kTagType>(header);
    spc.versionMinor = byteAt<spc_header::kVersionMinor>(header);
    spc.regPc = static_cast<std::uint16_t>(numberAt<spc_header::kPc>(header));
    spc.regA = byteAt<spc_header::kA>(header);
    spc.regX = byteAt<spc_header::kX>(header);
    spc.regY = byteAt<spc_header::kY>(header);
    spc.regPsw = byteAt<spc_header::kPsw>(header);
    spc.regSp = byteAt<spc_header::kSp>(header);
    copyText<spc_header::kSongTitle>(header, spc.songTitle);
    copyText<spc_header::kGameTitle>(header, spc.gameTitle);
    copyText<spc_header::kDumperName>(header, spc.dumperName);
    copyText<spc_header::kComment>(header, spc.comment);
    // The tag type plays no part here: only byte 0xD2 picks the layout.
    if (byteAt<spc_header::kLayoutSelector>(header) != 0) {
        readTextLayout(header, spc);
    } else {
        readBinaryLayout(header, spc);
    }
}

bool hasSignature(const Header& header) { return hasSpcSignature(header); }

// Zero from `filled` bytes into `part` on: what a short file did not supply.
void zeroPastEnd(std::span<std::uint8_t> part, std::size_t filled) {
    if (filled < part.size()) std::memset(part.data() + filled, 0, part.size() - filled);
}

}  // namespace

namespace {

// Fills the given buffers in order from the start of the SPC file; the count
// of bytes it supplied, or nothing on a read error.
using ReadParts = std::function<std::optional<std::size_t>(std::span<const std::span<std::uint8_t>>)>;

int loadWith(SpcFile& spc, const ReadParts& read) {
    spc.loaded = 0;
    // The signature is looked at first, so that a ROM image or any other
    // file costs no buffers. A short file still loads; the bytes it does not
    // supply read as zero. A file that fails to read is as good as one that
    // cannot be opened.
    Header header{};
    const std::span<std::uint8_t> headerOnly[] = {header};
    if (!read(headerOnly)) return -1;
    if (!hasSignature(header)) return -2;

    // Everything is read into `next` first: a load that fails keeps the
    // fields and buffers of the earlier one.
    SpcFile next;
    try {
        // Not zeroed here: the read fills them, and only what it leaves is zeroed.
        next.ram = std::make_unique_for_overwrite<std::uint8_t[]>(SpcFile::kRamSize);
        next.dspRegs = std::make_unique_for_overwrite<std::uint8_t[]>(SpcFile::kDspSize);
    } catch (const std::bad_alloc&) {
        // Memory is short: give the earlier buffers back too, so that no
        // buffer is held; the caller treats it as no SPC file.
        spc.ram.reset();
        spc.dspRegs.reset();
        return -1;
    }
    // Header, RAM and DSP registers lie back to back: one read takes them
    // all again, so a file rewritten meanwhile cannot mix two versions.
    static_assert(spc_header::kRamOffset == spc_header::kSize &&
                  spc_header::kDspOffset == spc_header::kRamOffset + SpcFile::kRamSize);
    header = {};
    const std::span<std::uint8_t> parts[] = {header, std::span(next.ram.get(), SpcFile::kRamSize),
                                             std::span(next.dspRegs.get(), SpcFile::kDspSize)};
    const std::optional<std::size_t> got = read(parts);
    if (!got) return -1;
    std::size_t filled = *got;
    for (const std::span<std::uint8_t> part : parts) {
        zeroPastEnd(part, filled);
        filled -= std::min(filled, part.size());
    }
    if (!hasSignature(header)) return -2;  // rewritten between the two reads
    readRegistersAndTag(header, next);
    next.loaded = 1;
    spc = std::move(next);
    return 0;
}

}  // namespace

bool hasSpcSignature(std::span<const std::uint8_t> head) {
    return head.size() >= spc_header::kSignature.size &&
           std::equal(std::begin(kSignatureText), std::end(kSignatureText) - 1, head.begin());
}

int SpcFile::Load(const std::string& path) {
    loaded = 0;
    const RegularFile file = RegularFile::open(path);
    if (!file.isOpen()) return -1;
    return loadWith(*this, [&file](std::span<const std::span<std::uint8_t>> parts) { return file.readAt(0, parts); });
}

int SpcFile::LoadBytes(std::span<const std::uint8_t> bytes) {
    return loadWith(*this, [bytes](std::span<const std::span<std::uint8_t>> parts) {
        std::size_t at = 0;
        for (const std::span<std::uint8_t> part : parts) {
            const std::size_t take = std::min(part.size(), bytes.size() - at);
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), take, part.begin());
            at += take;
        }
        return std::optional<std::size_t>(at);
    });
}
