#pragma once
// Stored (uncompressed) RAR 4 archives for tests, written from the format's
// public technical note: the marker block, the archive header, one file
// header and its data per member, the end-of-archive block. Debian packages
// no RAR writer, so sets of our own SPC files come from here.

#include <cstdint>
#include <string>
#include <vector>

struct RarMember {
    std::string name;
    std::vector<std::uint8_t> data;
    bool encrypted = false;  // only the header's password flag: the data stays plain
};

// The archive's bytes.
std::vector<std::uint8_t> storedRar(const std::vector<RarMember>& members);

// The CRC-32 (ISO-HDLC: reflected 0xEDB88320, starting and ending with all
// ones) of `bytes`, as RAR and zip use it.
std::uint32_t crc32Of(const std::vector<std::uint8_t>& bytes);
