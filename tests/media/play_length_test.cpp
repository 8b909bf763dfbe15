// Play lengths from crafted tags: both ID666 layouts, the xid6 chunk with and
// without loops, and the values that cannot be meant.

#include "media_fixtures.h"
#include "play_length.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::size_t kXid6 = 0x10200;

// The text layout: 0xD2 nonzero, digits as characters.
SpcImage textTag(std::string_view secs, std::string_view fadeMs) {
    SpcImage spc;
    spc.set(0x23, {26}).set(0xD2, {'0'}).set(0xA9, secs).set(0xAC, fadeMs);
    return spc;
}

// The binary layout: 0xD2 zero, 3 bytes of seconds and 4 of fade ms.
SpcImage binaryTag(std::uint32_t secs, std::uint32_t fadeMs) {
    SpcImage spc;
    spc.set(0x23, {26}).set(0xD2, {0});
    for (int i = 0; i < 3; ++i) spc.set(0xA9 + i, {static_cast<std::uint8_t>(secs >> (8 * i))});
    for (int i = 0; i < 4; ++i) spc.set(0xAC + i, {static_cast<std::uint8_t>(fadeMs >> (8 * i))});
    return spc;
}

Bytes le32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Sub-chunks of the extended tag.
Bytes integer(std::uint8_t id, std::uint32_t value) {
    Bytes sub = {id, 4, 4, 0};
    const Bytes data = le32(value);
    sub.insert(sub.end(), data.begin(), data.end());
    return sub;
}
Bytes inHeader(std::uint8_t id, std::uint16_t value) {
    return {id, 0, static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}
Bytes text(std::uint8_t id, std::string_view value) {  // NUL-terminated, padded to 4 bytes
    Bytes sub = {id, 1, static_cast<std::uint8_t>(value.size() + 1), 0};
    for (const char c : value) sub.push_back(static_cast<std::uint8_t>(c));
    sub.push_back(0);
    while (sub.size() % 4 != 0) sub.push_back(0);
    return sub;
}

constexpr std::uint32_t kTicksPerSecond = 64000;

// Appends "xid6", a chunk size of `declared` (or the true size) and the
// sub-chunks, cut to `keep` bytes of content when given.
SpcImage withXid6(SpcImage spc, std::initializer_list<Bytes> subs, std::optional<std::uint32_t> declared = {},
                  std::optional<std::size_t> keep = {}) {
    Bytes content;
    for (const Bytes& sub : subs) content.insert(content.end(), sub.begin(), sub.end());
    Bytes chunk = {'x', 'i', 'd', '6'};
    const Bytes size = le32(declared.value_or(static_cast<std::uint32_t>(content.size())));
    chunk.insert(chunk.end(), size.begin(), size.end());
    chunk.insert(chunk.end(), content.begin(), content.begin() + static_cast<std::ptrdiff_t>(keep.value_or(content.size())));
    spc.resize(kXid6 + chunk.size());
    spc.set(kXid6, chunk);
    return spc;
}

struct Case {
    const char* name;
    std::function<SpcImage()> make;
    std::optional<PlayLength> expected;
};

PlayLength length(milliseconds play, milliseconds fade) { return {play, fade}; }

const Case kCases[] = {
    {"text: three digits and five", [] { return textTag("120", "10000"); }, length(seconds(120), seconds(10))},
    {"text: digits ended by NULs", [] { return textTag(std::string_view("90\0", 3), std::string_view("5000\0", 5)); },
     length(seconds(90), seconds(5))},
    {"text: digits padded with blanks", [] { return textTag("90 ", "5000 "); }, length(seconds(90), seconds(5))},
    {"text: leading zeros, no fade", [] { return textTag("060", "00000"); }, length(seconds(60), milliseconds(0))},
    {"text: empty fade", [] { return textTag("045", std::string_view("\0\0\0\0\0", 5)); },
     length(seconds(45), milliseconds(0))},
    {"text: zero seconds", [] { return textTag("000", "10000"); }, std::nullopt},
    {"text: empty seconds", [] { return textTag(std::string_view("\0\0\0", 3), "10000"); }, std::nullopt},
    {"text: garbage seconds", [] { return textTag("1 5", "10000"); }, std::nullopt},
    {"text: binary bytes in the seconds", [] { return textTag("\x2c\x01", "10000"); }, std::nullopt},
    {"text: garbage fade", [] { return textTag("120", "12a45"); }, std::nullopt},
    {"no ID666 tag (type 27)", [] { return textTag("120", "10000").set(0x23, {27}); }, std::nullopt},
    {"binary: 300 s and 3 s", [] { return binaryTag(300, 3000); }, length(seconds(300), seconds(3))},
    {"binary: third seconds byte counts", [] { return binaryTag(0x010000 + 5, 0); },
     length(seconds(65541), milliseconds(0))},
    {"binary: 24 h exactly", [] { return binaryTag(86400, 0); }, length(seconds(86400), milliseconds(0))},
    {"binary: a second over 24 h", [] { return binaryTag(86401, 0); }, std::nullopt},
    {"binary: 24 h and a fade", [] { return binaryTag(86400, 1); }, std::nullopt},
    {"binary: zero seconds", [] { return binaryTag(0, 5000); }, std::nullopt},
    {"binary: absurd fade", [] { return binaryTag(100, 0xFFFFFFFF); }, std::nullopt},
    {"xid6: intro and fade win over ID666",
     [] { return withXid6(textTag("120", "10000"), {integer(0x30, 100 * kTicksPerSecond), integer(0x33, 2 * kTicksPerSecond)}); },
     length(seconds(100), seconds(2))},
    {"xid6: intro, loop x 3, end, fade",
     [] {
         return withXid6(textTag("120", "10000"),
                         {integer(0x30, 10 * kTicksPerSecond), integer(0x31, 20 * kTicksPerSecond), inHeader(0x35, 3),
                          integer(0x32, 5 * kTicksPerSecond), integer(0x33, 4 * kTicksPerSecond)});
     },
     length(seconds(75), seconds(4))},
    {"xid6: a loop without a count is heard once",
     [] {
         return withXid6(binaryTag(0, 0), {integer(0x30, 10 * kTicksPerSecond), integer(0x31, 20 * kTicksPerSecond),
                                           integer(0x32, 5 * kTicksPerSecond)});
     },
     length(seconds(35), milliseconds(0))},
    {"xid6: ticks to milliseconds", [] { return withXid6(binaryTag(0, 0), {integer(0x30, 64 * 1500 + 63)}); },
     length(milliseconds(1500), milliseconds(0))},
    {"xid6: text entries are stepped over",
     [] { return withXid6(binaryTag(0, 0), {text(0x01, "Song"), text(0x02, "A Game!"), integer(0x30, 7 * kTicksPerSecond)}); },
     length(seconds(7), milliseconds(0))},
    {"xid6: fade only, ID666 gives the play time",
     [] { return withXid6(textTag("120", "10000"), {integer(0x33, 3 * kTicksPerSecond)}); },
     length(seconds(120), seconds(3))},
    {"xid6: truncated, ID666 decides",
     [] { return withXid6(textTag("120", "10000"), {integer(0x30, 100 * kTicksPerSecond)}, 8, 6); },
     length(seconds(120), seconds(10))},
    {"xid6: size beyond the file, ID666 decides",
     [] { return withXid6(textTag("120", "10000"), {integer(0x30, 100 * kTicksPerSecond)}, 64); },
     length(seconds(120), seconds(10))},
    {"xid6: truncated and no ID666 length",
     [] { return withXid6(textTag("000", "00000"), {integer(0x30, 100 * kTicksPerSecond)}, 8, 6); }, std::nullopt},
    {"xid6: a length entry of the wrong type",
     [] { return withXid6(textTag("120", "10000"), {Bytes{0x30, 1, 4, 0, 1, 2, 3, 0}}); },
     length(seconds(120), seconds(10))},
    {"xid6: wrong magic is no chunk",
     [] {
         SpcImage spc = withXid6(textTag("120", "10000"), {integer(0x30, 100 * kTicksPerSecond)});
         return spc.set(kXid6, "XID6");
     },
     length(seconds(120), seconds(10))},
    {"xid6: zero play time, ID666 decides", [] { return withXid6(textTag("120", "10000"), {integer(0x30, 0)}); },
     length(seconds(120), seconds(10))},
    {"xid6: over 24 h, ID666 decides",
     [] {
         return withXid6(textTag("120", "10000"),
                         {integer(0x30, 0xFFFFFFFF), integer(0x31, 0xFFFFFFFF), inHeader(0x35, 2)});
     },
     length(seconds(120), seconds(10))},
    {"xid6 alone with no ID666", [] { return withXid6(SpcImage(), {integer(0x30, 30 * kTicksPerSecond)}); },
     length(seconds(30), milliseconds(0))},
};

std::string describe(const std::optional<PlayLength>& value) {
    if (!value) return "no length";
    return std::to_string(value->play.count()) + " ms + " + std::to_string(value->fade.count()) + " ms fade";
}

TEST(PlayLength, CraftedTags) {
    for (const Case& c : kCases) {
        const std::optional<PlayLength> got = playLengthOf(c.make().bytes());
        EXPECT_EQ(describe(got), describe(c.expected)) << c.name;
    }
}

TEST(PlayLength, HeaderShorterThanTheTagIsNoLength) {
    const SpcImage spc = textTag("120", "10000");
    ASSERT_TRUE(playLengthOf(spc.bytes()));
    EXPECT_FALSE(playLengthOf(std::span(spc.bytes()).first(0xC0)));
}

TEST(PlayLength, ReadFromFileIncludingTheExtendedTag) {
    ScratchDir dir;
    withXid6(textTag("120", "10000"), {integer(0x30, 42 * kTicksPerSecond)}).writeTo(dir.file("x.spc"));
    EXPECT_EQ(describe(readPlayLength(dir.file("x.spc"))), describe(length(seconds(42), seconds(10))));
    EXPECT_FALSE(readPlayLength(dir.file("missing.spc")));
    EXPECT_FALSE(readPlayLength(dir.path().string()));  // a folder is never read
}

}  // namespace
