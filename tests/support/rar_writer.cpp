#include "rar_writer.h"

#include <array>

namespace {

constexpr std::uint8_t kMarker[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr std::uint8_t kArchiveHeader = 0x73;
constexpr std::uint8_t kFileHeader = 0x74;
constexpr std::uint8_t kEndOfArchive = 0x7B;
constexpr std::uint16_t kLongBlock = 0x8000;    // ADD_SIZE (here PACK_SIZE) follows
constexpr std::uint16_t kPassword = 0x0004;     // file header: encrypted with a password
constexpr std::uint8_t kMethodStore = 0x30;
constexpr std::uint8_t kVersion20 = 20;         // version needed to unpack, 10 * major + minor
constexpr std::uint8_t kHostUnix = 3;
constexpr std::uint32_t kRegularFileMode = 0100644;

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(Bytes& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// A block: HEAD_CRC (low 16 bits of the CRC-32 of everything after it),
// then HEAD_TYPE, HEAD_FLAGS, HEAD_SIZE (the whole header) and `rest`.
void putBlock(Bytes& out, std::uint8_t type, std::uint16_t flags, const Bytes& rest) {
    Bytes header;
    header.push_back(type);
    put16(header, flags);
    put16(header, static_cast<std::uint32_t>(2 + 1 + 2 + 2 + rest.size()));
    header.insert(header.end(), rest.begin(), rest.end());
    put16(out, crc32Of(header) & 0xFFFF);
    out.insert(out.end(), header.begin(), header.end());
}

}  // namespace

std::uint32_t crc32Of(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

std::vector<std::uint8_t> storedRar(const std::vector<RarMember>& members) {
    Bytes out(std::begin(kMarker), std::end(kMarker));
    putBlock(out, kArchiveHeader, 0, Bytes(6, 0));  // RESERVED1 (2 bytes), RESERVED2 (4 bytes)
    for (const RarMember& member : members) {
        const auto size = static_cast<std::uint32_t>(member.data.size());
        Bytes rest;
        put32(rest, size);  // PACK_SIZE: stored, so the same
        put32(rest, size);  // UNP_SIZE
        rest.push_back(kHostUnix);
        put32(rest, crc32Of(member.data));
        put32(rest, 0x21 << 25 | 1 << 21 | 1 << 16);  // FTIME: 1996-01-01 00:00, MS-DOS layout
        rest.push_back(kVersion20);
        rest.push_back(kMethodStore);
        put16(rest, static_cast<std::uint32_t>(member.name.size()));
        put32(rest, kRegularFileMode);
        rest.insert(rest.end(), member.name.begin(), member.name.end());
        putBlock(out, kFileHeader, kLongBlock | (member.encrypted ? kPassword : 0), rest);
        out.insert(out.end(), member.data.begin(), member.data.end());
    }
    putBlock(out, kEndOfArchive, 0x4000, {});  // flag: the header skips any padding that follows
    return out;
}
