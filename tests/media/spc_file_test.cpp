/*
 * Exercises SpcFile's loading of SPC images, both from a file through Load and from memory through
 * LoadBytes. It covers which signatures are accepted, how a failed load clears the loaded flag,
 * and how header bytes become registers, text fields, lengths and dates in the two tag layouts. It
 * also covers where the RAM and DSP registers are taken from, and that bytes a short file does not
 * supply read as zero. Each case builds an image with SpcImage, writes it through loadImage into a
 * scratch directory and compares the record's fields. Parameterised suites are named by each
 * case's name field.
 */
#include "media_fixtures.h"
#include "spc_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

namespace {

// Lists a parameterised case by its name rather than by its bytes.
template <typename Case>
    requires requires(const Case& c) { c.name; }
// The requires clause limits this overload to types with a name member, such as the case structs
// below, so other types keep gtest's default printing.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// Every call writes the same file, file.spc, so a later call in one case overwrites the earlier
// image; the result is Load's return code unchanged.
int loadImage(SpcFile& spc, const ScratchDir& dir, const Bytes& bytes) {
    const std::string path = dir.file("file.spc");
    writeFile(path, bytes);
    return spc.Load(path);
}

struct SignatureCase {
    const char* name;
    Bytes bytes;
    // Expected return of both Load and LoadBytes: 0 accepts the image, -2 rejects it by its
    // signature.
    int result;
};

Bytes textBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

class SpcSignature : public testing::TestWithParam<SignatureCase> {};

TEST_P(SpcSignature, DecidesTheResult) {
    ScratchDir dir;
    SpcFile spc;
    EXPECT_EQ(loadImage(spc, dir, GetParam().bytes), GetParam().result);
    // loaded is 1 only after a successful load, and ram stays null on a fresh record whose load
    // was rejected.
    EXPECT_EQ(spc.loaded, GetParam().result == 0 ? 1 : 0);
    EXPECT_EQ(spc.ram != nullptr, GetParam().result == 0);
    // The same bytes from memory, as an archive's member is loaded.
    SpcFile fromMemory;
    EXPECT_EQ(fromMemory.LoadBytes(GetParam().bytes), GetParam().result);
    EXPECT_EQ(fromMemory.loaded, GetParam().result == 0 ? 1 : 0);
}

// The signature is the 11 bytes "SNES-SPC700". Text from offset 11 on does not matter, and an
// 11-byte file is enough. The match is case-sensitive, a NUL at offset 4 breaks it, and 10 bytes
// or an empty file are rejected.
INSTANTIATE_TEST_SUITE_P(
    Files, SpcSignature,
    testing::Values(SignatureCase{"FullFile", SpcImage().bytes(), 0},
                    SignatureCase{"AnyVersionText", SpcImage().set(11, "-anything").bytes(), 0},
                    SignatureCase{"SignatureOnly", textBytes("SNES-SPC700"), 0},
                    SignatureCase{"LowerCase", textBytes("snes-spc700 Sound File Data"), -2},
                    SignatureCase{"NulInside", SpcImage().set(4, {0}).bytes(), -2},
                    SignatureCase{"CutSignature", textBytes("SNES-SPC70"), -2},
                    SignatureCase{"EmptyFile", Bytes{}, -2}),
    [](const auto& info) { return std::string(info.param.name); });

// Both kinds of failure, a missing file (-1) and a wrong signature (-2), reset loaded to 0 even
// right after a success.
TEST(SpcLoad, FailureClearsLoadedAfterASuccess) {
    ScratchDir dir;
    SpcFile spc;
    ASSERT_EQ(loadImage(spc, dir, SpcImage().bytes()), 0);
    EXPECT_EQ(spc.Load(dir.file("missing.spc")), -1);
    EXPECT_EQ(spc.loaded, 0);

    ASSERT_EQ(loadImage(spc, dir, SpcImage().bytes()), 0);
    EXPECT_EQ(loadImage(spc, dir, textBytes("not an SPC file")), -2);
    EXPECT_EQ(spc.loaded, 0);
}

TEST(SpcLoad, ReadsRegistersFromTheirHeaderBytes) {
    ScratchDir dir;
    SpcFile spc;
    // 0x23 is the tag type (27) and 0x24 the minor version (30). 0x25-0x26 give PC little-endian:
    // 0x34, 0x12 make 0x1234. A, X, Y, PSW and SP follow at 0x27-0x2B, and 0xF6 at 0x2C is not
    // read into any of these registers.
    const Bytes bytes =
        SpcImage().set(0x23, {27, 30, 0x34, 0x12, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}).bytes();
    ASSERT_EQ(loadImage(spc, dir, bytes), 0);
    EXPECT_EQ(spc.tagType, 27);
    EXPECT_EQ(spc.versionMinor, 30);
    EXPECT_EQ(spc.regPc, 0x1234);
    EXPECT_EQ(spc.regA, 0xA1);
    EXPECT_EQ(spc.regX, 0xB2);
    EXPECT_EQ(spc.regY, 0xC3);
    EXPECT_EQ(spc.regPsw, 0xD4);
    EXPECT_EQ(spc.regSp, 0xE5);
}

TEST(SpcLoad, TextFieldsHoldTheirBytesAndAlwaysEndInNul) {
    ScratchDir dir;
    SpcFile spc;
    // The song title at 0x2E and the comment at 0x7E are 32 bytes, the dumper at 0x6E is 16.
    // Filling a field completely still leaves a NUL after it, as songTitle[32] shows.
    const std::string full32(32, 'S');
    // Comment bytes outside printable ASCII, including CR and LF, are kept as they are: 4 raw
    // bytes plus 28 'c' make the full 32.
    const std::string rawComment = "\x80\xFF\r\n" + std::string(28, 'c');
    const Bytes bytes = SpcImage()
                            .set(0x2E, full32)            // song title, no NUL
                            .set(0x4E, std::string_view("Game\0junk", 9))  // early NUL
                            .fill(0x6E, 16, 'D')          // dumper, no NUL
                            .set(0x7E, rawComment)        // comment: raw bytes, no NUL
                            .bytes();
    ASSERT_EQ(loadImage(spc, dir, bytes), 0);
    EXPECT_EQ(std::string(spc.songTitle), full32);
    EXPECT_EQ(spc.songTitle[32], '\0');
    EXPECT_STREQ(spc.gameTitle, "Game");
    EXPECT_EQ(std::string(spc.dumperName), std::string(16, 'D'));
    EXPECT_EQ(std::string(spc.comment), rawComment);
}

// The text layout's decimal reading: 3 bytes of song length at 0xA9 and 5 of
// fade length at 0xAC.
struct DecimalCase {
    const char* name;
    Bytes song;
    Bytes fade;
    // Expected values after the text layout is chosen; the same bytes read in the binary layout
    // would give other numbers.
    std::int32_t songLength;
    std::int32_t fadeLength;
};

class SpcTextLengths : public testing::TestWithParam<DecimalCase> {};

TEST_P(SpcTextLengths, ReadAsTheTagDoes) {
    ScratchDir dir;
    SpcFile spc;
    const auto& c = GetParam();
    // Byte 0xD2 set to '1' selects the text layout.
    const Bytes bytes = SpcImage().set(0xD2, {'1'}).set(0xA9, c.song).set(0xAC, c.fade).bytes();
    ASSERT_EQ(loadImage(spc, dir, bytes), 0);
    EXPECT_EQ(spc.songLength, c.songLength);
    EXPECT_EQ(spc.fadeLength, c.fadeLength);
}

// A NUL anywhere in a field is skipped: '1', NUL, '5' read as 15. Other bytes count as their value
// less '0': '1','A' gives 1 × 10 + 17 = 27, and five 0xFF bytes each count 207, so 207 × 11111 =
// 2299977.
INSTANTIATE_TEST_SUITE_P(
    Values, SpcTextLengths,
    testing::Values(
        DecimalCase{"Digits", {'1', '2', '0'}, {'1', '0', '0', '0', '0'}, 120, 10000},
        DecimalCase{"TrailingNul", {'9', '0', 0}, {'5', 0, 0, 0, 0}, 90, 5},
        DecimalCase{"NulInTheMiddleIsSkipped", {'1', 0, '5'}, {'2', 0, 0, 0, '7'}, 15, 27},
        DecimalCase{"AllNulReadsMinus48", {0, 0, 0}, {0, 0, 0, 0, 0}, -48, -48},
        DecimalCase{"NonDigitsCountAsTheyAre", {'1', 'A', 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 27,
                    2299977}),
    [](const auto& info) { return std::string(info.param.name); });

struct DateCase {
    const char* name;
    std::uint16_t year;
    std::uint8_t month;
    std::uint8_t day;
    const char* text;
};

class SpcBinaryDate : public testing::TestWithParam<DateCase> {};

TEST_P(SpcBinaryDate, IsWrittenYearMonthDay) {
    ScratchDir dir;
    SpcFile spc;
    const auto& c = GetParam();
    // In the binary layout the date sits at 0x9E as day, month, then the year low byte first.
    const Bytes bytes = SpcImage()
                            .set(0x9E, {c.day, c.month, static_cast<std::uint8_t>(c.year & 0xFF),
                                        static_cast<std::uint8_t>(c.year >> 8)})
                            .bytes();
    ASSERT_EQ(loadImage(spc, dir, bytes), 0);
    EXPECT_STREQ(spc.dumpDate, c.text);
}

// Year is printed unpadded while month and day take at least two digits: zero gives "0/00/00".
// Values wider than the padding are not cut, so 65535/255/255 appears in full.
INSTANTIATE_TEST_SUITE_P(Dates, SpcBinaryDate,
                         testing::Values(DateCase{"Plain", 2001, 5, 9, "2001/05/09"},
                                         DateCase{"LeadingZeros", 1999, 1, 2, "1999/01/02"},
                                         DateCase{"Largest", 65535, 255, 255, "65535/255/255"},
                                         DateCase{"Zero", 0, 0, 0, "0/00/00"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpcLoad, BinaryLayoutNumbersLeaveOutTheirLastByte) {
    ScratchDir dir;
    SpcFile spc;
    // 0xAB and 0xAF hold bytes that must not count.
    const Bytes bytes =
        SpcImage().set(0xA9, {0x34, 0x12, 0x77, 0x56, 0x34, 0x12, 0x77}).bytes();
    ASSERT_EQ(loadImage(spc, dir, bytes), 0);
    EXPECT_EQ(spc.songLength, 0x1234);
    EXPECT_EQ(spc.fadeLength, 0x123456);
}

TEST(SpcLoad, TextLayoutCopiesTheDateUnchanged) {
    ScratchDir dir;
    SpcFile spc;
    // A selector of 1, not only '1', also picks the text layout; the date is then the 11 raw bytes
    // 0x9E-0xA8.
    const Bytes bytes = SpcImage().set(0xD2, {1}).set(0x9E, "12/31/1999X").set(0xA9, {'Y'}).bytes();
    ASSERT_EQ(loadImage(spc, dir, bytes), 0);
    EXPECT_STREQ(spc.dumpDate, "12/31/1999X");  // 11 bytes, 0xA9 not among them
}

// Only byte 0xD2 chooses the layout; the tag type byte plays no part. The
// same tag area read in the two layouts gives artists one byte apart.
struct LayoutCase {
    const char* name;
    std::uint8_t tagType;
    std::uint8_t selector;
    const char* artist;
    std::int32_t songLength;
};

class SpcLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(SpcLayout, IsChosenByByteD2Alone) {
    ScratchDir dir;
    SpcFile spc;
    const auto& c = GetParam();
    const Bytes bytes = SpcImage()
                            .set(0x23, {c.tagType})
                            .set(0xA9, "123")
                            .set(0xB0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456")  // 33 bytes: 0xB0-0xD0
                            .set(0xD2, {c.selector})
                            .bytes();
    ASSERT_EQ(loadImage(spc, dir, bytes), 0);
    EXPECT_STREQ(spc.artist, c.artist);
    EXPECT_EQ(spc.songLength, c.songLength);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SpcLayout,
    testing::Values(LayoutCase{"Tag26Text", 26, '0', "BCDEFGHIJKLMNOPQRSTUVWXYZ0123456", 123},
                    LayoutCase{"Tag27Text", 27, 1, "BCDEFGHIJKLMNOPQRSTUVWXYZ0123456", 123},
                    LayoutCase{"Tag26Binary", 26, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 0x3231},
                    LayoutCase{"Tag27Binary", 27, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 0x3231}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpcLoad, TakesRamAndDspFromTheirOffsets) {
    ScratchDir dir;
    SpcFile spc;
    SpcImage image;
    // RAM is the 0x10000 bytes at 0x100-0x100FF and the DSP registers the 0x80 bytes at
    // 0x10100-0x1017F. Neither 0xFF nor the 0x66 fill from 0x10180 onward may appear in either.
    image.set(0xFF, {0x11}).set(0x100, {0x22}).set(0x100FF, {0x33, 0x44});
    image.set(0x1017F, {0x55}).resize(0x10200).fill(0x10180, 0x80, 0x66);
    ASSERT_EQ(loadImage(spc, dir, image.bytes()), 0);
    EXPECT_EQ(spc.ram[0], 0x22);
    EXPECT_EQ(spc.ram[SpcFile::kRamSize - 1], 0x33);
    EXPECT_EQ(spc.dspRegs[0], 0x44);
    EXPECT_EQ(spc.dspRegs[SpcFile::kDspSize - 1], 0x55);
}

// A short file loads; what it does not supply reads as zero, never as the
// bytes of the file loaded before it.
class SpcShortFile : public testing::TestWithParam<std::size_t> {};

TEST_P(SpcShortFile, LeavesUnsuppliedBytesZero) {
    ScratchDir dir;
    SpcFile spc;
    SpcImage full;
    // Everything after the 11-byte signature is 0xEE except 0xD2, set to 0 for the binary layout;
    // none of the offsets checked below is 0xD2.
    full.fill(11, 0x10180 - 11, 0xEE).set(0xD2, {0});
    ASSERT_EQ(loadImage(spc, dir, full.bytes()), 0);

    const std::size_t size = GetParam();
    Bytes cut = full.bytes();
    cut.resize(size);
    ASSERT_EQ(loadImage(spc, dir, cut), 0);
    // The byte a cut file should give at an offset: 0xEE if the file still reaches it, otherwise
    // 0, never the 0xEE left by the full load before.
    const auto byteAt = [&](std::size_t offset) -> std::uint8_t {
        return offset < size ? 0xEE : 0;
    };
    // From memory too: an archive's member of this size, over the same full load.
    SpcFile fromMemory;
    // The full image goes in first so that bytes left over from it would show in the cut load.
    ASSERT_EQ(fromMemory.LoadBytes(full.bytes()), 0);
    ASSERT_EQ(fromMemory.LoadBytes(cut), 0);
    for (std::size_t i = 0; i < SpcFile::kRamSize; ++i) {
        ASSERT_EQ(fromMemory.ram[i], byteAt(0x100 + i)) << "RAM byte " << i << " from memory";
    }
    for (std::size_t i = 0; i < SpcFile::kDspSize; ++i) {
        ASSERT_EQ(fromMemory.dspRegs[i], byteAt(0x10100 + i)) << "DSP byte " << i << " from memory";
    }
    EXPECT_EQ(fromMemory.tagType, byteAt(0x23));
    EXPECT_EQ(spc.tagType, byteAt(0x23));
    EXPECT_EQ(static_cast<std::uint8_t>(spc.gameTitle[31]), byteAt(0x4E + 31));
    EXPECT_EQ(static_cast<std::uint8_t>(spc.artist[0]), byteAt(0xB0));  // binary layout
    for (std::size_t i = 0; i < SpcFile::kRamSize; ++i) {
        ASSERT_EQ(spc.ram[i], byteAt(0x100 + i)) << "RAM byte " << i;
    }
    for (std::size_t i = 0; i < SpcFile::kDspSize; ++i) {
        ASSERT_EQ(spc.dspRegs[i], byteAt(0x10100 + i)) << "DSP byte " << i;
    }
}

// 11 is the signature alone, 0x60 ends inside the game title, and 0xD3 comes just past the layout
// byte. 0x100 is the header without RAM, 0x8000 ends mid-RAM, 0x10100 is all RAM and no DSP, and
// 0x10140 is half the DSP registers.
INSTANTIATE_TEST_SUITE_P(Sizes, SpcShortFile,
                         testing::Values(11, 0x60, 0xD3, 0x100, 0x8000, 0x10100, 0x10140));

}  // namespace
