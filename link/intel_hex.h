#pragma once
// Intel HEX images for the EZ-USB FX2 (the USB-Blaster II's controller),
// checked whole before a byte goes to the cable.
//
// Rules beyond the record syntax:
//   - 00 data: every byte must land in the FX2LP's on-chip RAM, and no byte
//     may be given twice;
//   - 01 end of file: required, empty, and the last record (blank lines may
//     follow);
//   - 02 and 04 extended addresses: every FX2 address is 16-bit, so only a
//     zero base is taken; any other base is refused;
//   - 03 and 05 start addresses: checked for syntax, then ignored, since the
//     FX2 always starts at 0x0000 when its CPU leaves reset;
//   - any other type is refused.
// Lines end in LF or CR LF.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Bytes loaded at consecutive addresses, starting at `address`.
struct HexSection {
    std::uint16_t address = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const HexSection&) const = default;
};

// The FX2LP's on-chip RAM, from the memory map of Cypress's EZ-USB
// Technical Reference Manual (the "Memory" chapter): 16 KiB of code and data
// RAM at 0x0000-0x3FFF and 512 bytes of data RAM at 0xE000-0xE1FF. Between
// them nothing is fitted; from 0xE200 on lie registers and endpoint buffers.
struct Fx2RamRange {
    std::uint16_t first;
    std::uint16_t last;
};
inline constexpr Fx2RamRange kFx2RamRanges[] = {{0x0000, 0x3FFF}, {0xE000, 0xE1FF}};

// No firmware file comes near this; a larger file is not an FX2 image.
inline constexpr std::size_t kMaxHexFileBytes = 1024 * 1024;
// The data can never exceed the RAM above, since every byte has its own
// address there and none is given twice.
inline constexpr std::size_t kMaxFx2ImageBytes = 0x4000 + 0x200;

bool inFx2Ram(std::uint32_t address);

// The image's data as sections sorted by address, adjacent records merged.
// nullopt with `error` naming the line (counting from 1) and the fault.
std::optional<std::vector<HexSection>> parseIntelHex(std::string_view text, std::string& error);

// The same for the file at `path`; `error` names the file, and for a file
// that cannot be read, gives Linux's reason.
std::optional<std::vector<HexSection>> readIntelHexFile(const std::string& path, std::string& error);
