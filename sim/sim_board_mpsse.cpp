// The simulated board as the MPSSE decoder's sink. The chip clocks TDI and
// TMS out on the falling edge of TCK, so the TAP takes them settled on the
// rising one: each clocked bit is one clock() of the TAP.

#include "sim_board.h"

#include <utility>

namespace {

constexpr std::uint8_t kJtagOutputs = mpsse::kPinTck | mpsse::kPinTdi | mpsse::kPinTms;
constexpr std::uint64_t kParameterCommandBytes = 3;  // opcode and two bytes

}  // namespace

// Bit and TMS reads fill the answer from the top: after n bits the first
// sits at bit 8 - n.
std::uint8_t SimBoard::sampleInto(std::uint8_t answer) const {
    return static_cast<std::uint8_t>(answer >> 1 | (tdo() ? 0x80 : 0));
}

bool SimBoard::mpssePinsDriven() const { return (m_lowDirection & kJtagOutputs) == kJtagOutputs; }

// Every decoded command passes here with its wire bytes and the TCK periods
// it clocks.
void SimBoard::mpsseCommandTime(std::uint64_t wireBytes, std::uint64_t tckPeriods) {
    m_mpsseTime.command(wireBytes, tckPeriods);
}

void SimBoard::setting(std::uint8_t /*opcode*/) { mpsseCommandTime(1, 0); }

void SimBoard::divisor(std::uint16_t value) {
    m_divisor = value;
    m_mpsseTime.setTck(mpsse::tckHz(value));
    mpsseCommandTime(kParameterCommandBytes, 0);
}

void SimBoard::lowPins(std::uint8_t value, std::uint8_t direction) {
    m_lowValue = value;
    m_lowDirection = direction;
    m_outputEnable = mpssePinsDriven();
    mpsseCommandTime(kParameterCommandBytes, 0);
}

void SimBoard::highPins(std::uint8_t /*value*/, std::uint8_t /*direction*/) {
    mpsseCommandTime(kParameterCommandBytes, 0);
}

// The clocking that follows reads TDO: bytes through bytesCommand's opcode,
// bits and TMS through this flag.
void SimBoard::readVariant(std::uint8_t /*opcode*/) { m_readNext = true; }

// The pins as the last 0x80 set them, TDO as the board drives it.
void SimBoard::readLowByte() {
    const auto pins = static_cast<std::uint8_t>(m_lowValue & ~mpsse::kPinTdo);
    reply(static_cast<std::uint8_t>(pins | (tdo() ? mpsse::kPinTdo : 0)));
    mpsseCommandTime(1, 0);
}

void SimBoard::unknownOpcode(std::uint8_t /*opcode*/) {
    m_wireOffset = m_mpsse.offset();
    fault(SimFault::UnknownOpcode);
    mpsseCommandTime(1, 0);
}

void SimBoard::bytesCommand(std::uint8_t opcode, std::uint32_t /*length*/) {
    m_wireOffset = m_mpsse.offset();
    m_readingShift = opcode == mpsse::kBytesOutIn;
    m_readNext = false;
    if (!mpssePinsDriven()) fault(SimFault::ClockBeforeOutputs);
    ++m_shiftCommands;
    m_dataArrived = 0;
}

// The command is timed once, with all its bytes, when its last data byte is
// in: however the host split its writes, the estimate stays the same.
void SimBoard::bytesOut(std::span<const std::uint8_t> bytes, bool tms) {
    m_dataArrived += bytes.size();
    if (!m_mpsse.midCommand()) mpsseCommandTime(kParameterCommandBytes + m_dataArrived, 8 * m_dataArrived);
    if (m_readingShift) {
        readingShifts(bytes, tms, m_mpsse.offset());
    } else {
        shiftBytes(bytes, tms, m_mpsse.offset(), 1);
    }
}

void SimBoard::bitsOut(std::uint8_t bits, int count, bool tms) {
    m_wireOffset = m_mpsse.offset();
    if (!mpssePinsDriven()) fault(SimFault::ClockBeforeOutputs);
    const bool read = std::exchange(m_readNext, false);
    std::uint8_t answer = 0;
    for (int bit = 0; bit < count; ++bit) {
        answer = sampleInto(answer);
        clock(tms, ((bits >> bit) & 1) != 0);
    }
    if (read) reply(answer);
    mpsseCommandTime(kParameterCommandBytes, static_cast<std::uint64_t>(count));
}

void SimBoard::tmsOut(std::uint8_t bits, int count, bool tdi) {
    m_wireOffset = m_mpsse.offset();
    if (!mpssePinsDriven()) fault(SimFault::ClockBeforeOutputs);
    if (count > mpsse::kMaxTmsBits) fault(SimFault::LongTmsCommand);
    const bool read = std::exchange(m_readNext, false);
    std::uint8_t answer = 0;
    for (int bit = 0; bit < count; ++bit) {
        answer = sampleInto(answer);
        clock(((bits >> bit) & 1) != 0, tdi);
    }
    if (read) reply(answer);
    mpsseCommandTime(kParameterCommandBytes, static_cast<std::uint64_t>(count));
}
