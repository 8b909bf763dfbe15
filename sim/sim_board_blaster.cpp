// The simulated board as the USB-Blaster decoder's sink.

#include "sim_board.h"

namespace {

constexpr std::uint8_t kActiveSerialLines = blaster::kNce | blaster::kNcs;  // both must stay high

}  // namespace

void SimBoard::bitBang(std::uint8_t byte, bool rising) {
    m_wireOffset = m_blaster.offset();
    // The cable samples TDO before the byte's levels take effect.
    if ((byte & blaster::kReadRequest) != 0) reply(tdo() ? 1 : 0);
    if ((byte & kActiveSerialLines) != kActiveSerialLines) fault(SimFault::ActiveSerialLineLow);
    m_time.bitBangByte();
    const bool outputEnable = (byte & blaster::kOutputEnable) != 0;
    if (rising) {
        // The clock that goes with switching the outputs off is the cable's
        // parting clock (Update-DR to Run-Test/Idle); any further one is a fault.
        if (!outputEnable && ++m_clocksWithOutputOff > 1) fault(SimFault::ClockWithOutputOff);
        clock((byte & blaster::kTms) != 0, (byte & blaster::kTdi) != 0);
    }
    if (outputEnable) m_clocksWithOutputOff = 0;
    m_outputEnable = outputEnable;
}

void SimBoard::shiftCommand(std::uint8_t command) {
    m_wireOffset = m_blaster.offset();
    m_readingShift = (command & blaster::kReadRequest) != 0;
    if ((command & blaster::kCountMask) == 0) fault(SimFault::EmptyShiftCommand);
    m_time.shiftCommand();
    ++m_shiftCommands;
}

void SimBoard::shiftData(std::span<const std::uint8_t> bytes, bool tms) {
    m_time.shiftedBytes(bytes.size());
    if (m_readingShift) {
        readingShifts(bytes, tms, m_blaster.offset());
    } else {
        shiftBytes(bytes, tms, m_blaster.offset(), 1);
    }
}

// A gathered run of (0x81, byte) pairs: each pair is a command and its byte.
void SimBoard::plainShifts(std::span<const std::uint8_t> bytes, bool tms) {
    m_time.add(bytes.size(), 2, 8);
    m_shiftCommands += bytes.size();
    shiftBytes(bytes, tms, m_blaster.offset() + 1, 2);
}
