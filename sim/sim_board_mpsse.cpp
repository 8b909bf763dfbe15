// The simulated board as the MPSSE decoder's sink. The chip clocks TDI and
// TMS out on the falling edge of TCK, so the TAP takes them settled on the
// rising one: each clocked bit is one clock() of the TAP.

#include "sim_board.h"

namespace {

constexpr std::uint8_t kJtagOutputs = mpsse::kPinTck | mpsse::kPinTdi | mpsse::kPinTms;
constexpr std::uint64_t kParameterCommandBytes = 3;  // opcode and two bytes

}  // namespace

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

void SimBoard::lowPins(std::uint8_t /*value*/, std::uint8_t direction) {
    m_lowDirection = direction;
    m_outputEnable = mpssePinsDriven();
    mpsseCommandTime(kParameterCommandBytes, 0);
}

void SimBoard::highPins(std::uint8_t /*value*/, std::uint8_t /*direction*/) {
    mpsseCommandTime(kParameterCommandBytes, 0);
}

void SimBoard::readVariant(std::uint8_t /*opcode*/) {
    m_wireOffset = m_mpsse.offset();
    fault(SimFault::ReadCommand);
}

void SimBoard::unknownOpcode(std::uint8_t /*opcode*/) {
    m_wireOffset = m_mpsse.offset();
    fault(SimFault::UnknownOpcode);
    mpsseCommandTime(1, 0);
}

void SimBoard::bytesCommand(std::uint8_t /*opcode*/, std::uint32_t /*length*/) {
    m_wireOffset = m_mpsse.offset();
    if (!mpssePinsDriven()) fault(SimFault::ClockBeforeOutputs);
    ++m_shiftCommands;
    m_dataArrived = 0;
}

// The command is timed once, with all its bytes, when its last data byte is
// in: however the host split its writes, the estimate stays the same.
void SimBoard::bytesOut(std::span<const std::uint8_t> bytes, bool tms) {
    m_dataArrived += bytes.size();
    if (!m_mpsse.midCommand()) mpsseCommandTime(kParameterCommandBytes + m_dataArrived, 8 * m_dataArrived);
    shiftBytes(bytes, tms, m_mpsse.offset(), 1);
}

void SimBoard::bitsOut(std::uint8_t bits, int count, bool tms) {
    m_wireOffset = m_mpsse.offset();
    if (!mpssePinsDriven()) fault(SimFault::ClockBeforeOutputs);
    for (int bit = 0; bit < count; ++bit) clock(tms, ((bits >> bit) & 1) != 0);
    mpsseCommandTime(kParameterCommandBytes, static_cast<std::uint64_t>(count));
}

void SimBoard::tmsOut(std::uint8_t bits, int count, bool tdi) {
    m_wireOffset = m_mpsse.offset();
    if (!mpssePinsDriven()) fault(SimFault::ClockBeforeOutputs);
    if (count > mpsse::kMaxTmsBits) fault(SimFault::LongTmsCommand);
    for (int bit = 0; bit < count; ++bit) clock(((bits >> bit) & 1) != 0, tdi);
    mpsseCommandTime(kParameterCommandBytes, static_cast<std::uint64_t>(count));
}
