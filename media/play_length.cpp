#include "play_length.h"

#include "regular_file.h"
#include "spc_header.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

using std::chrono::milliseconds;
using Bytes = std::span<const std::uint8_t>;

constexpr std::uint8_t kTagTypeId666 = 26;
constexpr milliseconds kLongest = std::chrono::hours(24);

// The play lengths of the ID666 tag sit where the tag format puts them; the
// binary layout gives them a byte more than the SPC reader keeps.
constexpr spc_header::Field kTextSeconds{0xA9, 3};
constexpr spc_header::Field kTextFadeMs{0xAC, 5};
constexpr spc_header::Field kBinarySeconds{0xA9, 3};
constexpr spc_header::Field kBinaryFadeMs{0xAC, 4};

// The extended tag follows the SPC image and its 256 bytes of extra RAM.
constexpr std::size_t kXid6Offset = 0x10200;
constexpr std::size_t kChunkHeader = 8;
constexpr std::size_t kSubChunkHeader = 4;
constexpr std::size_t kXid6Limit = 0x10000;  // far beyond any real chunk
constexpr std::uint8_t kTypeInHeader = 0;
constexpr std::uint8_t kTypeInteger = 4;
constexpr std::uint8_t kIdIntro = 0x30;
constexpr std::uint8_t kIdLoop = 0x31;
constexpr std::uint8_t kIdEnd = 0x32;
constexpr std::uint8_t kIdFade = 0x33;
constexpr std::uint8_t kIdLoopCount = 0x35;
constexpr std::int64_t kTicksPerMs = 64;  // 64,000 ticks a second

std::uint32_t littleEndian(Bytes bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

Bytes fieldOf(Bytes header, spc_header::Field field) { return header.subspan(field.offset, field.size); }

// Digits up to the first NUL; trailing blanks are padding. An empty field
// is `empty`; anything else but digits is garbage.
std::optional<std::int64_t> digits(Bytes field, std::int64_t empty) {
    auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    while (end != field.begin() && *(end - 1) == ' ') --end;
    if (end == field.begin()) return empty;
    std::int64_t value = 0;
    for (auto it = field.begin(); it != end; ++it) {
        if (*it < '0' || *it > '9') return std::nullopt;
        value = value * 10 + (*it - '0');
    }
    return value;
}

struct Lengths {
    std::optional<milliseconds> play;
    std::optional<milliseconds> fade;
};

// Both numbers must read, or the tag says nothing.
Lengths id666Lengths(Bytes header) {
    if (header[spc_header::kTagType.offset] != kTagTypeId666) return {};
    std::optional<std::int64_t> seconds;
    std::optional<std::int64_t> fadeMs;
    if (header[spc_header::kLayoutSelector.offset] != 0) {
        seconds = digits(fieldOf(header, kTextSeconds), 0);
        fadeMs = digits(fieldOf(header, kTextFadeMs), 0);
    } else {
        seconds = littleEndian(fieldOf(header, kBinarySeconds));
        fadeMs = littleEndian(fieldOf(header, kBinaryFadeMs));
    }
    if (!seconds || !fadeMs || *seconds == 0) return {};
    return {std::chrono::seconds(*seconds), milliseconds(*fadeMs)};
}

struct Xid6Times {
    std::optional<std::uint32_t> intro, loop, end, fade;
    std::uint32_t loopCount = 1;  // a loop is heard once unless told otherwise
};

// Null when the chunk runs past the end of the file or a length entry is
// malformed: such a chunk is not trusted at all.
std::optional<Xid6Times> readXid6(Bytes chunk) {
    Xid6Times times;
    for (std::size_t at = 0; at < chunk.size();) {
        if (chunk.size() - at < kSubChunkHeader) return std::nullopt;
        const std::uint8_t id = chunk[at];
        const std::uint8_t type = chunk[at + 1];
        const std::uint16_t length = static_cast<std::uint16_t>(littleEndian(chunk.subspan(at + 2, 2)));
        at += kSubChunkHeader;
        if (type == kTypeInHeader) {
            if (id == kIdLoopCount) times.loopCount = length & 0xFF;
            continue;
        }
        if (chunk.size() - at < length) return std::nullopt;
        const Bytes data = chunk.subspan(at, length);
        at += std::min<std::size_t>((length + 3u) & ~std::size_t{3}, chunk.size() - at);
        std::optional<std::uint32_t>* slot = id == kIdIntro  ? &times.intro
                                             : id == kIdLoop ? &times.loop
                                             : id == kIdEnd  ? &times.end
                                             : id == kIdFade ? &times.fade
                                                             : nullptr;
        if (!slot) continue;
        if (type != kTypeInteger || length != 4) return std::nullopt;
        *slot = littleEndian(data);
    }
    return times;
}

milliseconds fromTicks(std::int64_t ticks) { return milliseconds(ticks / kTicksPerMs); }

Lengths xid6Lengths(Bytes file) {
    if (file.size() < kXid6Offset + kChunkHeader) return {};
    const Bytes header = file.subspan(kXid6Offset, kChunkHeader);
    if (std::memcmp(header.data(), "xid6", 4) != 0) return {};
    const std::uint32_t size = littleEndian(header.subspan(4, 4));
    const Bytes rest = file.subspan(kXid6Offset + kChunkHeader);
    if (size > rest.size()) return {};  // truncated
    const std::optional<Xid6Times> times = readXid6(rest.first(size));
    if (!times) return {};
    Lengths lengths;
    if (times->intro || times->loop || times->end) {
        const std::int64_t ticks = std::int64_t{times->intro.value_or(0)} +
                                   std::int64_t{times->loop.value_or(0)} * times->loopCount +
                                   std::int64_t{times->end.value_or(0)};
        if (ticks > 0 && fromTicks(ticks) <= kLongest) lengths.play = fromTicks(ticks);
    }
    if (times->fade && fromTicks(*times->fade) <= kLongest) lengths.fade = fromTicks(*times->fade);
    return lengths;
}

}  // namespace

std::optional<PlayLength> playLengthOf(std::span<const std::uint8_t> file) {
    if (file.size() < spc_header::kSize) return std::nullopt;
    const Lengths tag = id666Lengths(file.first(spc_header::kSize));
    const Lengths extended = xid6Lengths(file);
    const std::optional<milliseconds> play = extended.play ? extended.play : tag.play;
    if (!play || *play <= milliseconds(0)) return std::nullopt;
    const milliseconds fade = extended.fade.value_or(tag.fade.value_or(milliseconds(0)));
    if (*play > kLongest || fade > kLongest || *play + fade > kLongest) return std::nullopt;
    return PlayLength{*play, fade};
}

std::optional<PlayLength> readPlayLength(const std::string& path) {
    const RegularFile file = RegularFile::open(path);
    if (!file.isOpen()) return std::nullopt;
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), kXid6Offset + kChunkHeader + kXid6Limit)));
    const std::optional<std::size_t> read = file.readAt(0, bytes);
    if (!read) return std::nullopt;
    bytes.resize(*read);
    return playLengthOf(bytes);
}
