/*
 * Parses Intel HEX text into the byte runs FX2 firmware loading needs. parseIntelHex splits the
 * text into lines, decodeRecord checks each line's hex digits, length and checksum, and
 * applyRecord acts on it by type. Data bytes go into one Fx2Memory, which remembers which line
 * gave each address so that overlaps and out-of-RAM addresses are reported by line; sections()
 * then returns the contiguous runs. Extended address records are accepted only with base zero,
 * start address records are checked and ignored, and readIntelHexFile reads the file up to one
 * byte past the size cap and prefixes errors with the path.
 */
#include "intel_hex.h"

#include "regular_file.h"

#include <array>
#include <cstdio>
#include <numeric>

namespace {

// Only data and end-of-file records change anything; the other four are checked for shape and
// base, then dropped.
enum RecordType : std::uint8_t {
    kData = 0x00,
    kEndOfFile = 0x01,
    kExtendedSegment = 0x02,
    kStartSegment = 0x03,
    kExtendedLinear = 0x04,
    kStartLinear = 0x05,
};

struct Record {
    std::uint8_t type = 0;
    std::uint16_t address = 0;
    std::vector<std::uint8_t> data;
};

// Uppercase digits zero-padded to `digits`, after "0x": hex(0x1A, 4) gives "0x001A". The 16-byte
// buffer holds the prefix, eight digits and the terminator.
std::string hex(unsigned value, int digits) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "0x%0*X", digits, value);
    return text.data();
}

// The -1 for any other character is what recordBytes tests to reject a line.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A character as the user can read it, whatever byte it is.
std::string shown(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Space and control characters fall outside this range, so a stray tab shows as "byte 0x09"
    // rather than as an invisible quote.
    if (byte > 0x20 && byte < 0x7F) return std::string("'") + c + "'";
    return "byte " + hex(byte, 2);
}

std::optional<std::vector<std::uint8_t>> recordBytes(std::string_view line, std::string& error) {
    if (line.empty() || line.front() != ':') {
        error = "does not start with ':'";
        return std::nullopt;
    }
    const std::string_view digits = line.substr(1);
    // Every character is checked before the length parity, so the first bad one is named; the
    // colon is column 1, so ":0G" reports 'G' at column 3.
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (hexValue(digits[i]) < 0) {
            error = shown(digits[i]) + " at column " + std::to_string(i + 2) + " is not a hex digit";
            return std::nullopt;
        }
    }
    if (digits.size() % 2 != 0) {
        error = "has an odd number of hex digits (" + std::to_string(digits.size()) + ")";
        return std::nullopt;
    }
    // Two digits per byte, high nibble first: "1F" gives 31.
    std::vector<std::uint8_t> bytes(digits.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(hexValue(digits[2 * i]) * 16 + hexValue(digits[2 * i + 1]));
    return bytes;
}

// One line, without its line end, as a record whose length and checksum hold.
std::optional<Record> decodeRecord(std::string_view line, std::string& error) {
    const std::optional<std::vector<std::uint8_t>> bytes = recordBytes(line, error);
    if (!bytes) return std::nullopt;
    // Length, two address bytes, type and checksum frame every record.
    constexpr std::size_t kFraming = 5;
    if (bytes->size() < kFraming) {
        error = "is too short for a record (" + std::to_string(bytes->size()) + " bytes, at least 5)";
        return std::nullopt;
    }
    const std::size_t length = (*bytes)[0];
    // The length byte must match what the line carries: ":00000001FF" decodes to five bytes with
    // length 0, so it passes.
    if (bytes->size() != kFraming + length) {
        error = "announces " + std::to_string(length) + " data bytes but carries " +
                std::to_string(bytes->size() - kFraming);
        return std::nullopt;
    }
    // The checksum makes all bytes sum to zero modulo 256. For ":00000001FF" the sum before the
    // last byte is 1, so 0x100 - 1 = 0xFF is expected; the outer mask turns a sum ending in 0x00
    // into 0x00 rather than 0x100.
    const unsigned sum = std::accumulate(bytes->begin(), bytes->end() - 1, 0u);
    const unsigned expected = (0x100 - (sum & 0xFF)) & 0xFF;
    if (bytes->back() != expected) {
        error = "has the checksum " + hex(bytes->back(), 2) + " but its bytes call for " + hex(expected, 2);
        return std::nullopt;
    }
    Record record;
    // The address is big-endian: bytes 0x12 0x34 give 0x1234.
    record.address = static_cast<std::uint16_t>((*bytes)[1] << 8 | (*bytes)[2]);
    record.type = (*bytes)[3];
    record.data.assign(bytes->begin() + 4, bytes->end() - 1);
    return record;
}

// The whole 16-bit address space, each byte remembering the line that gave it.
class Fx2Memory {
public:
    bool add(const Record& record, unsigned line, std::string& error) {
        // A record near the top can overrun: address 0xFFF0 with 32 bytes ends at 0x10010, past
        // 0x10000, and is refused before any byte is stored.
        if (record.address + record.data.size() > kAddressSpace) {
            error = "runs past address 0xFFFF";
            return false;
        }
        for (std::size_t i = 0; i < record.data.size(); ++i) {
            const std::size_t address = record.address + i;
            if (!inFx2Ram(static_cast<std::uint32_t>(address))) {
                error = "puts data at " + hex(static_cast<unsigned>(address), 4) +
                        ", outside the FX2's RAM (0x0000-0x3FFF and 0xE000-0xE1FF)";
                return false;
            }
            // Line numbers start at 1, so 0 in m_line means an unset byte; any second write to an
            // address fails, even with the same value.
            if (m_line[address] != 0) {
                error = "gives address " + hex(static_cast<unsigned>(address), 4) +
                        " again, already given on line " + std::to_string(m_line[address]);
                return false;
            }
            m_line[address] = line;
            m_bytes[address] = record.data[i];
        }
        return true;
    }

    // Every run of given bytes, in address order.
    std::vector<HexSection> sections() const {
        std::vector<HexSection> result;
        for (std::size_t address = 0; address < kAddressSpace; ++address) {
            if (m_line[address] == 0) continue;
            // A run starts wherever the previous address is unset: bytes at 0x0000 to 0x0003 and
            // 0x0010 give two sections.
            const bool continues = address > 0 && m_line[address - 1] != 0;
            if (!continues) result.push_back({static_cast<std::uint16_t>(address), {}});
            result.back().bytes.push_back(m_bytes[address]);
        }
        return result;
    }

private:
    static constexpr std::size_t kAddressSpace = 0x10000;
    std::vector<unsigned> m_line = std::vector<unsigned>(kAddressSpace, 0);
    std::vector<std::uint8_t> m_bytes = std::vector<std::uint8_t>(kAddressSpace, 0);
};

// Extended segment and linear records only set an upper address base; anything but zero would move
// data beyond the 16 bits an FX2 address has.
bool checkExtendedAddress(const Record& record, std::string& error) {
    if (record.data.size() != 2) {
        error = "is an extended address record with " + std::to_string(record.data.size()) +
                " data bytes instead of 2";
        return false;
    }
    const unsigned base = record.data[0] << 8 | record.data[1];
    if (base != 0) {
        error = "sets the address base " + hex(base, 4) + ", but every FX2 address is 16-bit";
        return false;
    }
    return true;
}

// Applies one record; `ended` is set by the end-of-file record.
bool applyRecord(const Record& record, unsigned line, Fx2Memory& memory, bool& ended, std::string& error) {
    switch (record.type) {
    case kData:
        return memory.add(record, line, error);
    case kEndOfFile:
        if (!record.data.empty()) {
            error = "is an end-of-file record carrying data";
            return false;
        }
        ended = true;
        return true;
    case kExtendedSegment:
    case kExtendedLinear:
        return checkExtendedAddress(record, error);
    case kStartSegment:
    case kStartLinear:
        // The start address itself is not used; only its four-byte size is checked.
        if (record.data.size() == 4) return true;
        error = "is a start address record with " + std::to_string(record.data.size()) +
                " data bytes instead of 4";
        return false;
    default:
        error = "has the unknown record type " + hex(record.type, 2);
        return false;
    }
}

}  // namespace

// Both bounds of each range are inclusive.
bool inFx2Ram(std::uint32_t address) {
    for (const Fx2RamRange& range : kFx2RamRanges)
        if (address >= range.first && address <= range.last) return true;
    return false;
}

std::optional<std::vector<HexSection>> parseIntelHex(std::string_view text, std::string& error) {
    // The size cap is checked before any line is split or decoded.
    if (text.size() > kMaxHexFileBytes) {
        error = "is larger than " + std::to_string(kMaxHexFileBytes) + " bytes, too large for FX2 firmware";
        return std::nullopt;
    }
    Fx2Memory memory;
    bool ended = false;
    unsigned endLine = 0;
    unsigned line = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        // A last line without a newline is still read; a trailing '\r' is dropped so CRLF files
        // parse, and blank lines are skipped but still counted, so reported line numbers match the
        // file.
        const std::size_t newline = text.find('\n', start);
        std::string_view content = text.substr(start, newline == std::string_view::npos ? text.npos : newline - start);
        start = newline == std::string_view::npos ? text.size() : newline + 1;
        ++line;
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        if (content.empty()) continue;
        // Any non-empty line after the end-of-file record fails, naming both lines.
        if (ended) {
            error = "line " + std::to_string(line) + ": a record after the end-of-file record on line " +
                    std::to_string(endLine);
            return std::nullopt;
        }
        std::string fault;
        const std::optional<Record> record = decodeRecord(content, fault);
        // The fault text is completed into "line N: the record ..." so each helper writes only the
        // predicate.
        if (!record || !applyRecord(*record, line, memory, ended, fault)) {
            error = "line " + std::to_string(line) + ": the record " + fault;
            return std::nullopt;
        }
        if (ended) endLine = line;
    }
    if (!ended) {
        error = "the end-of-file record (type 01) is missing: the file may be cut short";
        return std::nullopt;
    }
    std::vector<HexSection> sections = memory.sections();
    // An end-of-file record with no data records before it still fails here.
    if (sections.empty()) {
        error = "holds no data";
        return std::nullopt;
    }
    return sections;
}

std::optional<std::vector<HexSection>> readIntelHexFile(const std::string& path, std::string& error) {
    std::string reason;
    const RegularFile file = RegularFile::open(path, &reason);
    if (!file.isOpen()) {
        error = "cannot open " + path + ": " + reason;
        return std::nullopt;
    }
    // One byte past the cap shows a file that is too large, however it grew.
    std::string text(kMaxHexFileBytes + 1, '\0');
    const std::span<std::uint8_t> buffer(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
    // The read may return fewer bytes than the buffer; resizing to that count keeps only what the
    // file holds, and a file over the cap keeps cap + 1 bytes so parseIntelHex rejects it by size.
    const std::optional<std::size_t> got = file.readAt(0, buffer, &reason);
    if (!got) {
        error = "cannot read " + path + ": " + reason;
        return std::nullopt;
    }
    text.resize(*got);
    std::string fault;
    std::optional<std::vector<HexSection>> sections = parseIntelHex(text, fault);
    if (!sections) error = path + ": " + fault;
    return sections;
}
