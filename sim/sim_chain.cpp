/*
 * Models the registers of a simulated JTAG chain as the TAP walks its states, after parsing the
 * device list the chain is built from and picking the target in it. The caller calls reset,
 * captureIr, updateIr and captureDr on state entries, and shiftIr or shiftDr once per clock. A new
 * instruction only selects its data register at the next captureDr. delayIntoTarget performs a run
 * of whole-byte Shift-DR clocks at once on the same registers, and describe names the instructions
 * recorded at data scans.
 */
#include "sim_chain.h"

#include "jtag_parts.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {

// A device that knows no IDCODE opcode of ours still holds IDCODE after
// Test-Logic-Reset; this stands for that instruction (no IR value reaches it).
constexpr std::uint64_t kIdcodeByReset = std::uint64_t{1} << 40;
constexpr unsigned kIdcodeBits = 32;

// Mask of the low `bits` bits; 64 is handled apart because shifting a 64-bit one by 64 is
// undefined.
std::uint64_t allOnes(unsigned bits) { return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1; }

bool isAlteraTen(const SimDevice& device) {
    return manufacturerOf(device.idcode) == kAlteraManufacturer && device.irLength == kInstructionBits;
}

// The 24-byte buffer holds 0x, all 16 digits of a 64-bit value and the terminator.
std::string hexValue(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// Splits one entry at its first slash, e.g. "0x020F30DD/10" gives IDCODE 0x020F30DD and IR length
// 10; from_chars must consume each whole field, so trailing text, a sign or an IDCODE over 32 bits
// all fail.
std::optional<SimDevice> parseDevice(std::string_view text, std::string& error) {
    const std::size_t slash = text.find('/');
    std::string_view id = text.substr(0, slash);
    const std::string_view length = slash == std::string_view::npos ? std::string_view{} : text.substr(slash + 1);
    if (id.starts_with("0x") || id.starts_with("0X")) id.remove_prefix(2);
    SimDevice device;
    const auto [idEnd, idError] = std::from_chars(id.data(), id.data() + id.size(), device.idcode, 16);
    if (slash == std::string_view::npos || id.empty() || idError != std::errc{} || idEnd != id.data() + id.size()) {
        error = "sim cable option devices needs IDCODE/IRLEN with the IDCODE in hex, not \"" + std::string(text) + "\"";
        return std::nullopt;
    }
    if ((device.idcode & 1) == 0) {
        error = "sim cable option devices: IDCODE " + hexValue(device.idcode, 8) + " has bit 0 clear (an IDCODE's bit 0 is 1)";
        return std::nullopt;
    }
    const auto [lengthEnd, lengthError] =
        std::from_chars(length.data(), length.data() + length.size(), device.irLength);
    // The bounds are kSimMinIrLength and kSimMaxIrLength, while the message spells them out as 2
    // and 32, so both must change together.
    if (length.empty() || lengthError != std::errc{} || lengthEnd != length.data() + length.size() ||
        device.irLength < kSimMinIrLength || device.irLength > kSimMaxIrLength) {
        error = "sim cable option devices needs an IR length from 2 to 32 bits, not \"" + std::string(length) + "\"";
        return std::nullopt;
    }
    return device;
}

}  // namespace

// Since the loop also runs when start equals the size, empty text and a trailing comma each yield
// an empty piece, which parseDevice rejects; the limit is checked after the push, so the 33rd
// device is the one that fails.
std::optional<std::vector<SimDevice>> parseSimDevices(std::string_view text, std::string& error) {
    std::vector<SimDevice> devices;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const auto device = parseDevice(text.substr(start, comma - start), error);
        if (!device) return std::nullopt;
        devices.push_back(*device);
        if (devices.size() > kSimMaxDevices) {
            error = "sim cable option devices takes at most 32 devices";
            return std::nullopt;
        }
        start = comma + 1;
    }
    return devices;
}

std::optional<std::size_t> simTarget(const std::vector<SimDevice>& devices) {
    const auto found = std::find_if(devices.begin(), devices.end(), isAlteraTen);
    if (found == devices.end()) return std::nullopt;
    return static_cast<std::size_t>(found - devices.begin());
}

SimChain::SimChain(const std::vector<SimDevice>& devices) : m_target(simTarget(devices)) {
    for (const SimDevice& part : devices) {
        Device device;
        device.part = part;
        m_devices.push_back(std::move(device));
    }
    // Gives each device the instruction Test-Logic-Reset selects; irScanned stays false and held
    // stays empty until an IR scan.
    reset();
}

std::uint64_t SimChain::resetInstruction(const SimDevice& device) {
    // kIdcodeByReset lies above every 32-bit IR value, so no scanned instruction can equal it.
    return isAlteraTen(device) ? kInstructionIdcode : kIdcodeByReset;
}

void SimChain::reset() {
    // Only the instruction returns to its reset value; irScanned and held survive, so the report
    // spans every reset.
    for (Device& device : m_devices) {
        device.instruction = resetInstruction(device.part);
    }
}

void SimChain::captureIr() {
    for (Device& device : m_devices) device.ir = 0b01;  // the capture value the standard requires in the two low bits
}

void SimChain::updateIr() {
    for (Device& device : m_devices) {
        device.instruction = device.ir;
        device.irScanned = true;
    }
}

void SimChain::hold(Device& device) {
    // Nothing is recorded before the first IR scan, so an instruction left by reset alone never
    // shows; each distinct instruction is kept once.
    if (!device.irScanned) return;
    if (std::find(device.held.begin(), device.held.end(), device.instruction) == device.held.end()) {
        device.held.push_back(device.instruction);
    }
}

// The standard makes every instruction without a register of its own a BYPASS.
void SimChain::selectDr(Device& device) {
    // Only the reset marker, or kInstructionIdcode on a device passing isAlteraTen, selects the
    // 32-bit register loaded with the IDCODE; anything else, the target's USER instructions
    // included, gets a 1-bit register captured as 0.
    const bool idcode = device.instruction == kIdcodeByReset ||
                        (isAlteraTen(device.part) && device.instruction == kInstructionIdcode);
    device.drLength = idcode ? kIdcodeBits : 1;
    device.dr = idcode ? device.part.idcode : 0;
}

// What a bystander must hold is judged where it matters: at each data scan.
void SimChain::captureDr() {
    for (Device& device : m_devices) {
        selectDr(device);
        hold(device);
    }
}

bool SimChain::targetUser() const {
    if (!m_target) return false;
    const std::uint64_t instruction = m_devices[*m_target].instruction;
    return instruction == kInstructionUser0 || instruction == kInstructionUser1;
}

void SimChain::shiftIr(bool tdi) {
    bool in = tdi;
    // Walks from the device nearest TDI toward TDO; each passes its old bit 0 on and takes the
    // incoming bit at bit irLength-1, so a 4-bit IR holding captureIr's 0b01 reads 0b1000 after
    // shifting in one 1.
    for (auto device = m_devices.rbegin(); device != m_devices.rend(); ++device) {
        const bool out = (device->ir & 1) != 0;
        device->ir = (device->ir >> 1) | (static_cast<std::uint32_t>(in) << (device->part.irLength - 1));
        in = out;
    }
}

bool SimChain::shiftDr(bool tdi) {
    bool in = tdi;
    bool toTarget = false;
    const bool user = targetUser();
    for (std::size_t k = m_devices.size(); k-- > 0;) {
        Device& device = m_devices[k];
        // The target in USER0/USER1 keeps no register here: its incoming bit goes back to the
        // caller and the device downstream receives 0.
        if (user && k == *m_target) {
            toTarget = in;
            in = false;  // the design's registers shift out zeros
            continue;
        }
        const bool out = (device.dr & 1) != 0;
        device.dr = (device.dr >> 1) | (static_cast<std::uint32_t>(in) << (device.drLength - 1));
        in = out;
    }
    return toTarget;
}

bool SimChain::tdoDr() const {
    // With the target nearest TDO in USER, TDO is its zero output, not the 1-bit bypass left in
    // its dr.
    if (m_target == 0u && targetUser()) return false;
    return (m_devices.front().dr & 1) != 0;
}

std::uint16_t SimChain::targetInstruction() const {
    const Device& device = m_devices[m_target.value_or(0)];
    // With no target, device 0 is used; the reset marker reads as kInstructionIdcode so it fits 16
    // bits, e.g. a lone non-Altera device after reset gives 0x006.
    return device.instruction == kIdcodeByReset ? kInstructionIdcode : static_cast<std::uint16_t>(device.instruction);
}

unsigned SimChain::upstreamBits() const {
    unsigned bits = 0;
    // Sums data register lengths from just past the target up to TDI, e.g. target at 0 followed by
    // two BYPASS devices gives 2.
    for (std::size_t k = m_target.value_or(0) + 1; k < m_devices.size(); ++k) bits += m_devices[k].drLength;
    return bits;
}

// The registers between TDI and the target are one shift register of
// `bits` bits, the target's neighbour at the low end: each byte enters at
// the top and the low byte leaves into the target.
void SimChain::delayIntoTarget(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    const std::size_t target = m_target.value_or(0);
    const unsigned bits = upstreamBits();
    std::uint64_t line = 0;
    // Packs those registers with the one next to the target lowest; with two bypass bits a (next
    // to the target) and b, line is b<<1|a, a byte x gives both = a|b<<1|x<<2, the target gets a,
    // b and x's low six bits, and x's top two stay in line.
    for (std::size_t k = m_devices.size(); k-- > target + 1;) {
        line = (line << m_devices[k].drLength) | m_devices[k].dr;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // kMaxDelayBits of 56 keeps the byte placed above the line within 64 bits.
        const std::uint64_t both = line | (std::uint64_t{in[i]} << bits);
        out[i] = static_cast<std::uint8_t>(both);
        line = both >> 8;
    }
    for (std::size_t k = target + 1; k < m_devices.size(); ++k) {
        m_devices[k].dr = static_cast<std::uint32_t>(line & allOnes(m_devices[k].drLength));
        line >>= m_devices[k].drLength;
    }
    // Meanwhile the target has sent 8 zeros per byte toward TDO.
    shiftDownstreamZeros(8 * std::uint64_t{count});
}

// The devices nearer TDO than the target take its zeros; once every bit of
// theirs has been replaced, further clocks change nothing.
void SimChain::shiftDownstreamZeros(std::uint64_t clocks) {
    const std::size_t target = m_target.value_or(0);
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < target; ++k) bits += m_devices[k].drLength;
    for (std::uint64_t c = std::min(clocks, bits); c > 0; --c) {
        bool in = false;
        // A zero enters the device just downstream of the target and each device passes its bit 0
        // on toward TDO.
        for (std::size_t k = target; k-- > 0;) {
            Device& device = m_devices[k];
            const bool out = (device.dr & 1) != 0;
            device.dr = (device.dr >> 1) | (static_cast<std::uint32_t>(in) << (device.drLength - 1));
            in = out;
        }
    }
}

std::string SimChain::instructionName(std::size_t index, std::uint64_t instruction) const {
    const Device& device = m_devices[index];
    // Checks run in order: reset marker, then all ones as BYPASS on any IR length, then 0x006 on
    // Altera-style devices; USER names go only to the target, so a same-kind bystander holding
    // 0x00C prints as hex.
    if (instruction == kIdcodeByReset) return "IDCODE";
    if (instruction == allOnes(device.part.irLength)) return "BYPASS";
    if (isAlteraTen(device.part)) {
        if (instruction == kInstructionIdcode) return "IDCODE";
        if (m_target == index) {
            if (instruction == kInstructionUser0) return "USER0";
            if (instruction == kInstructionUser1) return "USER1";
        }
    }
    // Digits cover the IR length, e.g. 10 bits gives 0x00C and 4 bits gives 0x5.
    return hexValue(instruction, static_cast<int>((device.part.irLength + 3) / 4));
}

std::vector<SimDeviceReport> SimChain::describe() const {
    std::vector<SimDeviceReport> reports;
    for (std::size_t k = 0; k < m_devices.size(); ++k) {
        const Device& device = m_devices[k];
        SimDeviceReport report{device.part, m_target == k, {}};
        for (std::uint64_t instruction : device.held) report.held.push_back(instructionName(k, instruction));
        reports.push_back(std::move(report));
    }
    return reports;
}
