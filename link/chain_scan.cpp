// The chain scan in bytes: bit-bang pairs walk the TAP, byte shifts with the
// read flag (0xC0 | n) bring TDO back eight bits per byte.

#include "chain_scan.h"

#include "blaster_decoder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Every clock byte carries these bits along with TMS, TDI and TCK; the closing byte from levelsOff
// drops kOutputEnable.
constexpr std::uint8_t kLevels = blaster::kOutputEnable | blaster::kNce | blaster::kNcs;
// A shift header with the read flag makes the cable answer one byte per data byte that follows, so
// only these shifts fill the answer buffer.
constexpr std::uint8_t kReadShift = blaster::kShiftMode | blaster::kReadRequest;

// Enough ones to bring out 32 IDCODEs, one more device (to tell a longer
// chain) and the 32-bit end mark.
constexpr std::size_t kIdcodeReadBytes = ((kMaxChainDevices + 2) * 32 + 7) / 8;
// Zeros that fill the longest chain taken, then ones to push them all out.
constexpr std::size_t kIrFillBytes = kMaxChainDevices * kMaxIrLength / 8;
// The read runs over every zero the fill can have left in the longest chain taken, plus 64 more
// bits, so the first one behind the zeros still comes out inside it.
constexpr std::size_t kIrReadBytes = kIrFillBytes + 8;

class ScanBytes {
public:
    // Two bytes per clock, TCK low then high with the same TMS and TDI, so the TAP samples them on
    // the rising edge.
    void clock(bool tms, bool tdi = false) {
        const auto level = static_cast<std::uint8_t>(kLevels | (tms ? blaster::kTms : 0) | (tdi ? blaster::kTdi : 0));
        m_bytes.push_back(level);
        m_bytes.push_back(level | blaster::kTck);
    }
    void clocks(std::initializer_list<bool> tmsLevels) {
        for (const bool tms : tmsLevels) clock(tms);
    }
    void shift(std::uint8_t command, std::uint8_t value, std::size_t count) {
        while (count > 0) {
            // Long shifts are split into runs of at most kCountMask bytes, each with its own
            // header: a count of 2 * kCountMask + 1 gives headers for kCountMask, kCountMask and
            // 1. A count of zero adds nothing.
            const std::size_t run = std::min<std::size_t>(count, blaster::kCountMask);
            m_bytes.push_back(static_cast<std::uint8_t>(command | run));
            m_bytes.insert(m_bytes.end(), run, value);
            count -= run;
        }
    }
    void levelsOff() { m_bytes.push_back(blaster::kNce | blaster::kNcs); }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// The whole stream is built before any of it is sent, so sendAndRead writes it in a single
// FT_Write and then reads all answers at once.
std::vector<std::uint8_t> scanSequence() {
    ScanBytes scan;
    scan.clocks({true, true, true, true, true});  // Test-Logic-Reset from anywhere
    scan.clocks({false, true, false, false});     // Idle, Select-DR, Capture-DR, Shift-DR
    scan.shift(kReadShift, 0xFF, kIdcodeReadBytes);
    scan.clocks({true, true, true, true, true});  // out through Update-DR (IDCODE is read-only)
    scan.clocks({false, true, true, false, false});  // Idle, Select-DR, Select-IR, Capture-IR, Shift-IR
    // Without the read flag these zero bytes bring nothing back, which is why the answer buffer
    // holds only kIdcodeReadBytes + kIrReadBytes.
    scan.shift(blaster::kShiftMode, 0x00, kIrFillBytes);
    scan.shift(kReadShift, 0xFF, kIrReadBytes);
    // The exit clock shifts one more bit: a one, so that every device, the one
    // nearest TDI too, updates to all ones (BYPASS); then Test-Logic-Reset.
    scan.clock(true, true);
    scan.clocks({true, true, true, true});
    scan.levelsOff();
    return scan.bytes();
}

// Bit 0 of each byte comes first, so bits keep TDO order: byte 0x05 gives true, false, true, then
// five false.
ScanBits bitsOf(const std::uint8_t* bytes, std::size_t count) {
    ScanBits bits;
    bits.reserve(count * 8);
    for (std::size_t i = 0; i < count; ++i) {
        for (int bit = 0; bit < 8; ++bit) bits.push_back(((bytes[i] >> bit) & 1) != 0);
    }
    return bits;
}

bool sendAndRead(FT_HANDLE handle, std::vector<std::uint8_t>& answers, std::string& error,
                 std::chrono::milliseconds timeout) {
    const std::vector<std::uint8_t> sequence = scanSequence();
    std::uint32_t written = 0;
    if (FT_Write(handle, sequence.data(), static_cast<std::uint32_t>(sequence.size()), &written) != FT_OK) {
        error = "the cable did not take the chain scan's commands";
        return false;
    }
    answers.assign(kIdcodeReadBytes + kIrReadBytes, 0);
    // The read timeout is thread-wide, so it is set just for this read and put back to
    // kDefaultReadTimeoutMs afterwards.
    FT_SetTimeouts(handle, static_cast<std::uint32_t>(timeout.count()), 0);
    std::uint32_t got = 0;
    FT_Read(handle, answers.data(), static_cast<std::uint32_t>(answers.size()), &got);
    FT_SetTimeouts(handle, kDefaultReadTimeoutMs, 0);
    // Success rests on the byte count alone; the status FT_Read returns is not looked at.
    if (got == answers.size()) return true;
    error = "the cable did not answer a read within " + std::to_string(timeout.count()) + " ms";
    return false;
}

// A stuck TDO, all ones or all zeros through the whole IDCODE read, means no device is shifting
// anything.
bool allSame(const ScanBits& bits) {
    return std::ranges::all_of(bits, [&](bool bit) { return bit == bits.front(); });
}

}  // namespace

bool scanChain(FT_HANDLE handle, const ChainOption& option, ChainLayout& layout, std::string& error,
               std::chrono::milliseconds readTimeout) {
    // The layout is cleared first, so on failure it holds only what this scan learnt, field by
    // field in the order below.
    layout = {};
    std::vector<std::uint8_t> answers;
    if (!sendAndRead(handle, answers, error, readTimeout)) return false;
    const ScanBits idBits = bitsOf(answers.data(), kIdcodeReadBytes);
    if (allSame(idBits)) {
        error = kNoJtagDeviceText;
        return false;
    }
    ChainRead chain = readChain(idBits);
    if (chain.status != ChainReadStatus::Ok) {
        error = chainReadMessage(chain.status);
        return false;
    }
    layout.devices = std::move(chain.devices);
    // The instruction-register answers start right after the IDCODE bytes in the same buffer.
    const std::optional<unsigned> totalIr =
        totalIrLength(bitsOf(answers.data() + kIdcodeReadBytes, kIrReadBytes), error);
    if (!totalIr) return false;
    std::optional<std::vector<unsigned>> lengths = irLengths(layout.devices, *totalIr, option.irLengths, error);
    if (!lengths) return false;
    layout.irLengths = std::move(*lengths);
    layout.target = chooseTarget(layout.devices, layout.irLengths, option.target, error);
    if (!layout.target) return false;
    // The bypass plan is built only after a target is chosen, since it depends on that index.
    layout.plan = bypassPlan(layout.irLengths, *layout.target);
    return true;
}

std::string describeChainDevice(const ChainLayout& layout, std::size_t index) {
    const std::optional<std::uint32_t>& idcode = layout.devices[index].idcode;
    std::string line = std::to_string(index + 1) + "  " + (idcode ? hexIdcode(*idcode) : "no IDCODE ");
    const std::optional<PartInfo> part = idcode ? findPart(*idcode) : std::nullopt;
    line += "  " + (part ? std::string(part->name) : std::string("unknown part"));
    // The IR column appears only once every length is known, since irLengths stays empty until
    // then.
    if (index < layout.irLengths.size()) line += "  IR " + std::to_string(layout.irLengths[index]);
    // An empty target never equals an index, so no line is marked until a target is chosen.
    if (layout.target == index) line += "  <- receives the streams";
    return line;
}
