#pragma once
// The --chain values: how the JTAG chain is taken.
//   auto            read the chain and stream past the other devices
//   single          one FPGA alone on the chain, nothing read (today's way)
//   target=N        the device at position N (from TDO, counting from 1)
//   irlen=ID:BITS   the IR length of the part with IDCODE ID (repeatable)
// Comma-separated; target= and irlen= imply auto.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct IrLengthOverride {
    std::uint32_t idcode = 0;
    unsigned bits = 0;
};

struct ChainOption {
    enum class Mode { Single, Auto };
    Mode mode = Mode::Single;
    std::optional<unsigned> target;
    std::vector<IrLengthOverride> irLengths;
};

// A chain longer than this is taken for a fault rather than a board.
inline constexpr unsigned kMaxChainDevices = 32;

// Longest instruction register taken in irlen=; no known part comes near it.
inline constexpr unsigned kMaxIrLength = 64;

// nullopt with `error` set for a malformed value (a usage error).
std::optional<ChainOption> parseChainOption(std::string_view text, std::string& error);
