// Intel HEX images for the FX2 and the control requests that load them. The
// records are our own stand-in bytes; every checksum below was worked out by
// hand (0x100 minus the low byte of the sum of the record's other bytes).

#include "fx2_loader.h"
#include "intel_hex.h"
#include "pattern_bytes.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// 02 00 03 at 0x0000: sum 0x08.
constexpr const char* kFirst = ":03000000020003F8";
// 75 81 3F 22 at 0x0003: sum 0x15E.
constexpr const char* kSecond = ":0400030075813F22A2";
// AB CD at 0xE000: sum 0x25A.
constexpr const char* kHigh = ":02E00000ABCDA6";
// 55 at 0x0010: sum 0x66.
constexpr const char* kApart = ":01001000559A";
// An end-of-file record carries no data; its only nonzero byte is the type 01, so the checksum is
// 0x100 - 0x01 = 0xFF.
constexpr const char* kEnd = ":00000001FF";

// Joins the records with the given line ending. An empty record string produces a blank line,
// which the parser must skip.
std::string lines(const std::vector<std::string>& records, const char* ending = "\n") {
    std::string text;
    for (const std::string& record : records) text += record + ending;
    return text;
}

std::vector<HexSection> parsed(const std::string& text) {
    std::string error;
    const auto sections = parseIntelHex(text, error);
    // EXPECT rather than ASSERT, so a failed parse reports its error here and the empty result
    // also fails the caller's comparison.
    EXPECT_TRUE(sections.has_value()) << error;
    return sections.value_or(std::vector<HexSection>{});
}

// kFirst fills 0x0000..0x0002 and kSecond starts at 0x0003, so the two merge into one 7-byte
// section. kApart at 0x0010 leaves a gap after 0x0006 and stays a section of its own.
TEST(IntelHexTest, MergesAdjacentRecordsIntoSectionsInAddressOrder) {
    const std::vector<HexSection> expected = {
        {0x0000, {0x02, 0x00, 0x03, 0x75, 0x81, 0x3F, 0x22}},
        {0x0010, {0x55}},
        {0xE000, {0xAB, 0xCD}},
    };
    // File order, reversed order, lower-case digits and CR LF ends all give the same image.
    EXPECT_EQ(parsed(lines({kFirst, kSecond, kApart, kHigh, kEnd})), expected);
    EXPECT_EQ(parsed(lines({kHigh, kApart, kSecond, kFirst, kEnd})), expected);
    EXPECT_EQ(parsed(lines({":0400030075813f22a2", kFirst, ":02e00000abcda6", kApart, kEnd})), expected);
    EXPECT_EQ(parsed(lines({kFirst, kSecond, kApart, kHigh, kEnd}, "\r\n")), expected);
    // No line end after the last record, blank lines between records.
    EXPECT_EQ(parsed(lines({kFirst, "", kSecond, kApart, kHigh}) + kEnd), expected);
}

TEST(IntelHexTest, TakesZeroAddressBasesAndIgnoresStartAddresses) {
    const std::vector<HexSection> expected = {{0x0000, {0x02, 0x00, 0x03}}};
    const std::vector<std::string> accepted = {
        ":020000040000FA",      // extended linear address 0
        ":020000020000FC",      // extended segment address 0
        ":0400000500000000F7",  // start linear address
        ":0400000312345678E5",  // start segment address 1234:5678, sum 0x11B
    };
    // Each accepted record is put in front of the same data, and the image must come out exactly
    // as if it were absent.
    for (const std::string& record : accepted) EXPECT_EQ(parsed(lines({record, kFirst, kEnd})), expected) << record;
}

TEST(IntelHexTest, TakesTheEdgesOfBothRamRanges) {
    // 0x11 at 0x3FFF (sum 0x150) and at 0xE1FF (sum 0x1F2).
    const std::vector<HexSection> expected = {{0x3FFF, {0x11}}, {0xE1FF, {0x11}}};
    // The two addresses are the last byte of each RAM range that the error cases below bound,
    // 0x0000..0x3FFF and 0xE000..0xE1FF; both must be accepted.
    EXPECT_EQ(parsed(lines({":013FFF0011B0", ":01E1FF00110E", kEnd})), expected);
}

struct BadImage {
    const char* what;
    std::vector<std::string> records;
    std::string expected;  // part of the error
};

TEST(IntelHexTest, RefusesFaultyImagesNamingLineAndFault) {
    const std::vector<BadImage> cases = {
        {"checksum one off", {kFirst, ":0400030075813F22A3", kEnd}, "line 2: the record has the checksum 0xA3 but its bytes call for 0xA2"},
        {"unknown record type", {kFirst, ":00000006FA", kEnd}, "line 2: the record has the unknown record type 0x06"},
        {"past the 16 KiB RAM", {":023FFF00AABB5B", kEnd}, "line 1: the record puts data at 0x4000, outside the FX2's RAM"},
        {"in the gap", {kFirst, ":01800000116E", kEnd}, "line 2: the record puts data at 0x8000"},
        {"past the 512-byte RAM", {":01E20000110C", kEnd}, "line 1: the record puts data at 0xE200"},
        {"below the 512-byte RAM", {":01DFFF00AA77", kEnd}, "puts data at 0xDFFF"},
        {"past 0xFFFF", {":02FFFF00AABB9B", kEnd}, "line 1: the record runs past address 0xFFFF"},
        {"missing end", {kFirst, kSecond}, "the end-of-file record (type 01) is missing"},
        {"record after the end", {kFirst, kEnd, "", kApart}, "line 4: a record after the end-of-file record on line 2"},
        {"end carrying data", {kFirst, ":0100000100FE"}, "line 2: the record is an end-of-file record carrying data"},
        {"odd digit count", {kFirst, ":03000000020003F", kEnd}, "line 2: the record has an odd number of hex digits (15)"},
        {"not hex", {":0300000002G003F8", kEnd}, "line 1: the record 'G' at column 12 is not a hex digit"},
        {"space inside", {":03000000 020003F8", kEnd}, "byte 0x20 at column 10 is not a hex digit"},
        {"no colon", {"03000000020003F8", kEnd}, "line 1: the record does not start with ':'"},
        {"too short", {kFirst, ":00000001", kEnd}, "line 2: the record is too short for a record (4 bytes, at least 5)"},
        {"length disagrees", {":04000000020003F7", kEnd}, "line 1: the record announces 4 data bytes but carries 3"},
        {"overlap", {kFirst, ":0100020011EC", kEnd}, "line 2: the record gives address 0x0002 again, already given on line 1"},
        {"overlap further on", {kSecond, kApart, kFirst, ":0100060011E8", kEnd}, "line 4: the record gives address 0x0006 again, already given on line 1"},
        {"linear base not zero", {":020000040001F9", kFirst, kEnd}, "line 1: the record sets the address base 0x0001, but every FX2 address is 16-bit"},
        {"segment base not zero", {":020000021000EC", kFirst, kEnd}, "sets the address base 0x1000"},
        {"extended address length", {":0100000400FB", kFirst, kEnd}, "extended address record with 1 data bytes instead of 2"},
        {"start address length", {":020000050000F9", kFirst, kEnd}, "start address record with 2 data bytes instead of 4"},
        {"no data", {kEnd}, "holds no data"},
        {"empty file", {}, "the end-of-file record (type 01) is missing"},
    };
    for (const BadImage& c : cases) {
        // A fresh error string for each case, so no message can carry over from an earlier case.
        std::string error;
        EXPECT_FALSE(parseIntelHex(lines(c.records), error).has_value()) << c.what;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    }
}

// 16 bytes a record; the checksum worked out the way the format defines it.
std::string dataRecord(std::uint16_t address, const Bytes& data) {
    // The record starts with the byte count, the address high byte then low byte, and record type
    // 00 for data.
    Bytes record = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                    static_cast<std::uint8_t>(address), 0x00};
    record.insert(record.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (const std::uint8_t byte : record) sum += byte;
    // Negating the sum and keeping the low byte equals 0x100 minus the sum's low byte. For
    // kSecond's bytes the sum is 0x15E, and -0x15E truncates to 0xA2.
    record.push_back(static_cast<std::uint8_t>(-sum));
    std::string text = ":";
    static const char* const digits = "0123456789ABCDEF";
    // Each byte becomes two upper-case hex digits, high nibble first.
    for (const std::uint8_t byte : record) text += {digits[byte >> 4], digits[byte & 15]};
    return text;
}

TEST(IntelHexTest, ChecksumHelperAgreesWithAHandWorkedRecord) {
    EXPECT_EQ(dataRecord(0x0003, {0x75, 0x81, 0x3F, 0x22}), kSecond);
}

// Both sizes must be multiples of 16, since every record takes a full 16 bytes from its range. Low
// records count up from 0x0000 and high ones from 0xE000.
std::string wholeRam(const Bytes& low, const Bytes& high) {
    std::string text;
    for (std::size_t at = 0; at < low.size(); at += 16)
        text += dataRecord(static_cast<std::uint16_t>(at), Bytes(low.begin() + at, low.begin() + at + 16)) + "\n";
    for (std::size_t at = 0; at < high.size(); at += 16)
        text += dataRecord(static_cast<std::uint16_t>(0xE000 + at), Bytes(high.begin() + at, high.begin() + at + 16)) + "\n";
    return text;
}

TEST(IntelHexTest, TakesAnImageFillingAllOfTheRamAndNotOneByteMore) {
    // 16384 bytes fill 0x0000..0x3FFF and 512 bytes fill 0xE000..0xE1FF: 1024 plus 32 records.
    const Bytes low = patternBytes(16 * 1024, 1);
    const Bytes high = patternBytes(512, 2);
    const std::vector<HexSection> expected = {{0x0000, low}, {0xE000, high}};
    EXPECT_EQ(parsed(wholeRam(low, high) + kEnd), expected);
    std::string error;
    // The same full image plus one byte at 0xE200 must be refused, and the error must name that
    // address.
    EXPECT_FALSE(parseIntelHex(wholeRam(low, high) + ":01E20000110C\n" + kEnd, error).has_value());
    EXPECT_NE(error.find("0xE200"), std::string::npos) << error;
}

TEST(IntelHexTest, CapsTheFileAtOneMebibyte) {
    const std::string image = lines({kFirst, kEnd});
    // The image is padded with blank lines to exactly 1048576 bytes. Blank lines are accepted, so
    // only the size can decide the next two results.
    std::string atCap = image + std::string(1024 * 1024 - image.size(), '\n');
    std::string error;
    EXPECT_TRUE(parseIntelHex(atCap, error).has_value()) << error;
    EXPECT_FALSE(parseIntelHex(atCap + "\n", error).has_value());
    EXPECT_NE(error.find("larger than 1048576 bytes"), std::string::npos) << error;

    const ScratchDir dir;
    atCap += '\n';
    // The file is one byte over the cap; reading it must fail with the file's path in front of the
    // size error.
    const std::string big = dir.write("big.hex", Bytes(atCap.begin(), atCap.end()));
    EXPECT_FALSE(readIntelHexFile(big, error).has_value());
    // `rfind` at position 0 is a starts-with test: the error must begin with the path and a colon.
    EXPECT_EQ(error.rfind(big + ": ", 0), 0u) << error;
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

TEST(IntelHexFileTest, ReadsAFileAndNamesItInErrors) {
    const ScratchDir dir;
    const std::string text = lines({kFirst, kHigh, kEnd});
    const std::string good = dir.write("good.hex", Bytes(text.begin(), text.end()));
    std::string error;
    const auto sections = readIntelHexFile(good, error);
    ASSERT_TRUE(sections.has_value()) << error;
    EXPECT_EQ(*sections, (std::vector<HexSection>{{0x0000, {0x02, 0x00, 0x03}}, {0xE000, {0xAB, 0xCD}}}));

    // This is kFirst with its last checksum digit lowered, so the message gives both the wrong and
    // the right checksum.
    const std::string cut = lines({kFirst, ":03000000020003F7", kEnd});
    const std::string bad = dir.write("bad.hex", Bytes(cut.begin(), cut.end()));
    EXPECT_FALSE(readIntelHexFile(bad, error).has_value());
    EXPECT_EQ(error, bad + ": line 2: the record has the checksum 0xF7 but its bytes call for 0xF8");

    const std::string missing = dir.file("missing.hex");
    EXPECT_FALSE(readIntelHexFile(missing, error).has_value());
    // An unopenable path, whether missing or a directory, gives "cannot open", the path and the
    // system's error text.
    EXPECT_EQ(error, "cannot open " + missing + ": No such file or directory");
    EXPECT_FALSE(readIntelHexFile(dir.path().string(), error).has_value());
    EXPECT_EQ(error, "cannot open " + dir.path().string() + ": Is a directory");
}

// Every load request writes with the vendor request 0xA0, host to device.
void expectLoadRequest(const Fx2Request& request, std::uint16_t address, const Bytes& data, std::size_t index) {
    // 0x40 is the standard USB request type for a vendor request from host to device, addressed to
    // the device. The target address travels in `value`, and `index` is always 0.
    EXPECT_EQ(request.requestType, 0x40) << "request " << index;
    EXPECT_EQ(request.request, 0xA0) << "request " << index;
    EXPECT_EQ(request.value, address) << "request " << index;
    EXPECT_EQ(request.index, 0) << "request " << index;
    EXPECT_EQ(request.data, data) << "request " << index;
}

struct Chunk {
    std::uint16_t address;
    std::size_t offset;  // into the section's bytes
    std::size_t size;
};

struct LoadCase {
    const char* what;
    std::size_t size;  // one section at 0x0100
    std::vector<Chunk> chunks;
};

// Per the test's name, 0x01 is written to 0xE600 before any data and 0x00 after it. The data goes
// in chunks of at most 64 bytes: 150 bytes split into 64 at 0x0100, 64 at 0x0140 and 22 at 0x0180.
TEST(Fx2LoaderTest, HoldsTheCpuInResetLoadsIn64ByteChunksAndStartsIt) {
    const std::vector<LoadCase> cases = {
        {"150 bytes", 150, {{0x0100, 0, 64}, {0x0140, 64, 64}, {0x0180, 128, 22}}},
        {"exactly 64", 64, {{0x0100, 0, 64}}},
        {"65", 65, {{0x0100, 0, 64}, {0x0140, 64, 1}}},
        {"one byte", 1, {{0x0100, 0, 1}}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = patternBytes(c.size, 7);
        const std::vector<Fx2Request> requests = fx2LoadSequence({{0x0100, bytes}});
        // One request per chunk plus the two writes to 0xE600 around them.
        ASSERT_EQ(requests.size(), c.chunks.size() + 2);
        expectLoadRequest(requests.front(), 0xE600, {0x01}, 0);
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            const Chunk& chunk = c.chunks[i];
            const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(chunk.offset);
            expectLoadRequest(requests[i + 1], chunk.address, Bytes(first, first + static_cast<std::ptrdiff_t>(chunk.size)), i + 1);
        }
        expectLoadRequest(requests.back(), 0xE600, {0x00}, requests.size() - 1);
    }
}

TEST(Fx2LoaderTest, LoadsAParsedImageSectionBySection) {
    // The records are fed in reverse, but the parsed sections come back in address order and each
    // fits in one chunk, so there is one load request per section.
    const std::vector<Fx2Request> requests = fx2LoadSequence(parsed(lines({kHigh, kApart, kSecond, kFirst, kEnd})));
    ASSERT_EQ(requests.size(), 5u);
    expectLoadRequest(requests[0], 0xE600, {0x01}, 0);
    expectLoadRequest(requests[1], 0x0000, {0x02, 0x00, 0x03, 0x75, 0x81, 0x3F, 0x22}, 1);
    expectLoadRequest(requests[2], 0x0010, {0x55}, 2);
    expectLoadRequest(requests[3], 0xE000, {0xAB, 0xCD}, 3);
    expectLoadRequest(requests[4], 0xE600, {0x00}, 4);
}

TEST(Fx2LoaderTest, NamesTheCableIds) {
    // These checks pin the three IDs, so any change to them fails here.
    EXPECT_EQ(kAlteraUsbVendorId, 0x09FB);
    EXPECT_EQ(kBlaster2BareProductId, 0x6810);
    EXPECT_EQ(kBlaster2RunningProductId, 0x6010);
}

}  // namespace
