#pragma once
// The JTAG chain read from TDO and the arithmetic that puts every other
// device in BYPASS around the target FPGA. Pure functions: the caller shifts
// the bits and hands in what TDO gave back.
//
// Bits are in shift order: element 0 is the first bit shifted in or read
// out. Devices are listed as they come out of TDO, the one nearest TDO first;
// positions shown to users count from 1 in that order.

#include "chain_option.h"
#include "jtag_parts.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

using ScanBits = std::vector<bool>;

// The instruction register of the Altera FPGAs that carry the design.
inline constexpr unsigned kFpgaIrLength = 10;

struct ChainDevice {
    std::optional<std::uint32_t> idcode;  // none: the device came up in BYPASS
    bool operator==(const ChainDevice&) const = default;
};

enum class ChainReadStatus { Ok, NoDevice, Truncated, TooManyDevices };

struct ChainRead {
    ChainReadStatus status = ChainReadStatus::Truncated;
    std::vector<ChainDevice> devices;  // only with Ok
};

// The data scan right after Test-Logic-Reset, with ones shifted in: each
// device shows a 32-bit IDCODE (first bit 1) or a 1-bit BYPASS (a 0), until
// 32 ones mark the end of the chain.
ChainRead readChain(const ScanBits& tdo);
std::string chainReadMessage(ChainReadStatus status);

// The bits TDO gave while ones were shifted into instruction registers
// filled with zeros: the count of zeros ahead of the first one is the total
// IR length.
std::optional<unsigned> totalIrLength(const ScanBits& tdo, std::string& error);

// Each device's IR length: from the user's irlen= values, then the part
// table; one device left unknown gets what remains of the total.
std::optional<std::vector<unsigned>> irLengths(const std::vector<ChainDevice>& devices, unsigned totalIr,
                                               const std::vector<IrLengthOverride>& overrides, std::string& error);

// The index (0 = nearest TDO) of the device to stream into: the one chosen
// with target=N, else the one Altera FPGA with a 10-bit IR.
std::optional<std::size_t> chooseTarget(const std::vector<ChainDevice>& devices,
                                        const std::vector<unsigned>& irLengths,
                                        std::optional<unsigned> position, std::string& error);

// How scans reach the target past the other devices.
struct BypassPlan {
    unsigned irOnesBefore = 0;   // shifted ahead of the target's instruction: devices nearer TDO
    unsigned irOnesAfter = 0;    // shifted behind it: devices nearer TDI
    unsigned drBypassAhead = 0;  // 1-bit BYPASS registers between TDI and the target
    bool operator==(const BypassPlan&) const = default;
};

BypassPlan bypassPlan(const std::vector<unsigned>& irLengths, std::size_t target);

// The whole instruction scan: every other device gets all ones (BYPASS).
ScanBits irScan(const BypassPlan& plan, std::uint16_t instruction, unsigned targetIrLength);

// The data scan to send so that the target receives `scan` exactly. The
// BYPASS registers ahead of the target hand it their captured zeros first,
// so those must stand for the scan's first bits; the scan keeps its clock
// count and the last bits shifted, ones, stay in the BYPASS registers.
std::optional<ScanBits> drScan(const BypassPlan& plan, const ScanBits& scan, std::string& error);

// A scan of whole bytes, each least significant bit first, then the closing bit.
ScanBits scanBitsOf(std::span<const std::uint8_t> bytes, bool closingBit);
