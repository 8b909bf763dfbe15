/*
 * Turns what TDO gave back into a device list, per-device IR lengths, a target index and the bit
 * streams that reach that target past the others in BYPASS. The caller runs them in order:
 * readChain on the IDCODE scan, totalIrLength on the instruction scan, irLengths to split that
 * total per device, chooseTarget, then bypassPlan, whose result irScan and drScan use for every
 * later scan. Device lists and length lists share one indexing, nearest TDO first, and no function
 * keeps state between calls.
 */
#include "jtag_chain.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr std::size_t kIdcodeBits = 32;
constexpr unsigned kMinIrLength = 2;  // every TAP's IR captures at least 01

// Reads 32 bits from `start` as a number, the first bit out becoming bit 0; the caller makes sure
// 32 bits remain.
std::uint32_t wordAt(const ScanBits& bits, std::size_t start) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < kIdcodeBits; ++i) {
        if (bits[start + i]) value |= std::uint32_t{1} << i;
    }
    return value;
}

// "device 2 (0x4BA00477, ARM JTAG-DP (CoreSight debug port))"
std::string describe(const std::vector<ChainDevice>& devices, std::size_t index) {
    // Positions shown to users count from 1, so index 1 is printed as device 2.
    std::string text = "device " + std::to_string(index + 1) + " (";
    const std::optional<std::uint32_t>& idcode = devices[index].idcode;
    if (!idcode) return text + "no IDCODE)";
    text += hexIdcode(*idcode);
    if (const std::optional<PartInfo> part = findPart(*idcode)) text += ", " + std::string(part->name);
    return text + ")";
}

std::string describeList(const std::vector<ChainDevice>& devices, const std::vector<std::size_t>& indices) {
    std::string text;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // Joins with commas and puts "and" before the last: three entries read "a, b and c", two
        // read "a and b".
        if (i > 0) text += i + 1 == indices.size() ? " and " : ", ";
        text += describe(devices, indices[i]);
    }
    return text;
}

// A user's irlen= value for the IDCODE wins over the part table; a device in BYPASS has no IDCODE
// and so no known length.
std::optional<unsigned> knownIrLength(const ChainDevice& device, const std::vector<IrLengthOverride>& overrides) {
    if (!device.idcode) return std::nullopt;
    const auto given = std::ranges::find(overrides, *device.idcode, &IrLengthOverride::idcode);
    if (given != overrides.end()) return given->bits;
    if (const std::optional<PartInfo> part = findPart(*device.idcode)) return part->irLength;
    return std::nullopt;
}

// An Altera IDCODE missing from the specific entries still matches the family-wide table entry,
// which is marked as an FPGA, so it counts too; a 10-bit IR is required as well.
bool isTargetCandidate(const ChainDevice& device, unsigned irLength) {
    if (!device.idcode || irLength != kFpgaIrLength) return false;
    const std::optional<PartInfo> part = findPart(*device.idcode);
    return part && isAlteraFpga(*part);
}

void appendOnes(ScanBits& bits, std::size_t count) { bits.insert(bits.end(), count, true); }

}  // namespace

ChainRead readChain(const ScanBits& tdo) {
    // An empty read cannot show the end mark; all zeros means nothing drove TDO, which is reported
    // as no device rather than as a long run of BYPASS devices.
    if (tdo.empty()) return {ChainReadStatus::Truncated, {}};
    if (std::ranges::none_of(tdo, [](bool bit) { return bit; })) return {ChainReadStatus::NoDevice, {}};
    std::vector<ChainDevice> devices;
    std::size_t pos = 0;
    while (true) {
        if (pos >= tdo.size()) return {ChainReadStatus::Truncated, {}};
        // A 0 is a BYPASS device's single bit; a 1 starts a 32-bit IDCODE. Example: a 0 followed
        // by 32 ones gives one BYPASS device, then the end mark.
        if (!tdo[pos]) {
            devices.push_back({std::nullopt});
            pos += 1;
        } else {
            if (tdo.size() - pos < kIdcodeBits) return {ChainReadStatus::Truncated, {}};
            const std::uint32_t idcode = wordAt(tdo, pos);
            if (idcode == 0xFFFFFFFF) break;  // the ones shifted in: the chain ends here
            devices.push_back({idcode});
            pos += kIdcodeBits;
        }
        // Checked after each device, so the list stops one past kMaxChainDevices instead of
        // growing through a long run of bits.
        if (devices.size() > kMaxChainDevices) return {ChainReadStatus::TooManyDevices, {}};
    }
    // A read whose first 32 bits are all ones has no device ahead of the end mark.
    if (devices.empty()) return {ChainReadStatus::NoDevice, {}};
    return {ChainReadStatus::Ok, std::move(devices)};
}

std::string chainReadMessage(ChainReadStatus status) {
    switch (status) {
    case ChainReadStatus::Ok: return {};
    case ChainReadStatus::NoDevice: return "No JTAG device answers on the cable.";
    case ChainReadStatus::Truncated: return "The JTAG chain's answer ended before its end mark.";
    case ChainReadStatus::TooManyDevices:
        return "The JTAG chain shows more than " + std::to_string(kMaxChainDevices) + " devices.";
    }
    // Reached only for a value outside the enumerators.
    return {};
}

std::optional<unsigned> totalIrLength(const ScanBits& tdo, std::string& error) {
    // The zeros ahead of the first one are what the instruction registers held; the ones after are
    // what was shifted in. Example: 14 zeros, then ones, gives 14, as for a 10-bit FPGA and a
    // 4-bit debug port.
    const auto first = std::ranges::find(tdo, true);
    if (first == tdo.end()) {
        error = "No ones came back through the instruction registers in " + std::to_string(tdo.size()) +
                " bits: the JTAG chain is broken or longer.";
        return std::nullopt;
    }
    const auto length = static_cast<unsigned>(first - tdo.begin());
    // Fewer than two zeros cannot hold even one IR, whose shortest length is two.
    if (length < kMinIrLength) {
        error = "The instruction registers gave back a one after " + std::to_string(length) +
                " bits: no JTAG device answers.";
        return std::nullopt;
    }
    // Once the shifted-in ones arrive, every later bit must also be one.
    if (std::find(first, tdo.end(), false) != tdo.end()) {
        error = "The instruction registers gave back ones and then zeros again: the JTAG chain is unsteady.";
        return std::nullopt;
    }
    return length;
}

std::optional<std::vector<unsigned>> irLengths(const std::vector<ChainDevice>& devices, unsigned totalIr,
                                               const std::vector<IrLengthOverride>& overrides, std::string& error) {
    // Unknown entries stay 0 here, so the sum below counts only known lengths.
    std::vector<unsigned> lengths(devices.size(), 0);
    std::vector<std::size_t> unknown;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::optional<unsigned> length = knownIrLength(devices[i], overrides);
        if (length) lengths[i] = *length;
        else unknown.push_back(i);
    }
    // Only one unknown length can be derived from the total; two or more are reported together.
    if (unknown.size() > 1) {
        error = "The instruction register lengths of " + describeList(devices, unknown) +
                " are unknown; give them with --chain irlen=IDCODE:BITS.";
        return std::nullopt;
    }
    const unsigned known = std::accumulate(lengths.begin(), lengths.end(), 0u);
    if (unknown.empty()) {
        if (known == totalIr) return lengths;
        error = "The devices' instruction registers add up to " + std::to_string(known) +
                " bits, but the JTAG chain holds " + std::to_string(totalIr) + ".";
        return std::nullopt;
    }
    // The unknown device gets the rest, which must be at least two bits. Example: total 14 with a
    // 10-bit FPGA known leaves 4 for a BYPASS device; total 11 leaves 1 and is refused.
    if (totalIr < known + kMinIrLength) {
        error = "The JTAG chain's " + std::to_string(totalIr) + " instruction bits leave no room for " +
                describe(devices, unknown.front()) + ".";
        return std::nullopt;
    }
    lengths[unknown.front()] = totalIr - known;
    return lengths;
}

std::optional<std::size_t> chooseTarget(const std::vector<ChainDevice>& devices,
                                        const std::vector<unsigned>& irLengths,
                                        std::optional<unsigned> position, std::string& error) {
    // `position` counts from 1, and irLengths needs one entry per device. A chosen device only has
    // to have a 10-bit IR; it need not be a known Altera part.
    if (position) {
        if (*position < 1 || *position > devices.size()) {
            error = "There is no device " + std::to_string(*position) + ": the JTAG chain holds " +
                    std::to_string(devices.size()) + ".";
            return std::nullopt;
        }
        const std::size_t index = *position - 1;
        if (irLengths[index] != kFpgaIrLength) {
            error = "The chosen " + describe(devices, index) + " has a " + std::to_string(irLengths[index]) +
                    "-bit instruction register; the FPGA needs " + std::to_string(kFpgaIrLength) + ".";
            return std::nullopt;
        }
        return index;
    }
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (isTargetCandidate(devices[i], irLengths[i])) candidates.push_back(i);
    }
    // Without a choice exactly one candidate is taken; none or several give an error that names
    // the target=N option.
    if (candidates.size() == 1) return candidates.front();
    if (candidates.empty()) {
        error = "There is no Altera FPGA on the JTAG chain; choose the device with --chain target=N.";
    } else {
        error = "There are several Altera FPGAs on the JTAG chain: " + describeList(devices, candidates) +
                "; choose one with --chain target=N.";
    }
    return std::nullopt;
}

BypassPlan bypassPlan(const std::vector<unsigned>& irLengths, std::size_t target) {
    // Devices before `target` sit nearer TDO and take the first IR bits shifted in; those after it
    // sit nearer TDI and take the last. Example: lengths {4, 10, 6} with target 1 give 4 ones
    // before, 6 after, and one BYPASS register ahead of the target on data scans.
    const auto targetAt = irLengths.begin() + static_cast<std::ptrdiff_t>(target);
    BypassPlan plan;
    plan.irOnesBefore = std::accumulate(irLengths.begin(), targetAt, 0u);
    plan.irOnesAfter = std::accumulate(targetAt + 1, irLengths.end(), 0u);
    plan.drBypassAhead = static_cast<unsigned>(irLengths.size() - target - 1);
    return plan;
}

ScanBits irScan(const BypassPlan& plan, std::uint16_t instruction, unsigned targetIrLength) {
    ScanBits bits;
    appendOnes(bits, plan.irOnesBefore);
    // The instruction goes out least significant bit first, one bit per cell of the target's IR.
    for (unsigned i = 0; i < targetIrLength; ++i) bits.push_back(((instruction >> i) & 1) != 0);
    appendOnes(bits, plan.irOnesAfter);
    return bits;
}

std::optional<ScanBits> drScan(const BypassPlan& plan, const ScanBits& scan, std::string& error) {
    // Example: with two BYPASS registers ahead and scan 0,0,1,0,1, the bits sent are 1,0,1,1,1;
    // the target first receives the two captured zeros, then 1,0,1. A scan shorter than `ahead` is
    // checked only over its own length.
    const std::size_t ahead = std::min<std::size_t>(plan.drBypassAhead, scan.size());
    const auto standIns = scan.begin() + static_cast<std::ptrdiff_t>(ahead);
    const auto one = std::find(scan.begin(), standIns, true);
    if (one != standIns) {
        error = "The data cannot reach the FPGA: " + std::to_string(plan.drBypassAhead) +
                " device(s) between TDI and the FPGA put a 0 ahead of it, but its bit " +
                std::to_string(one - scan.begin()) + " is a 1.";
        return std::nullopt;
    }
    // Dropping `ahead` bits from the front and adding as many ones at the end keeps the clock
    // count equal to scan.size().
    ScanBits bits(standIns, scan.end());
    appendOnes(bits, ahead);
    return bits;
}

// Example: byte 0x03 with closing bit 1 gives 1,1,0,0,0,0,0,0,1; the reserve leaves one extra slot
// for the closing bit.
ScanBits scanBitsOf(std::span<const std::uint8_t> bytes, bool closingBit) {
    ScanBits bits;
    bits.reserve(bytes.size() * 8 + 1);
    for (const std::uint8_t byte : bytes) {
        for (int i = 0; i < 8; ++i) bits.push_back(((byte >> i) & 1) != 0);
    }
    bits.push_back(closingBit);
    return bits;
}
