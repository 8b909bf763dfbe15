#include "sim_board.h"

#include <algorithm>


namespace {

constexpr std::size_t kIrScanBitsKept = 64;
constexpr std::uint32_t kUser1BitsKept = 64;

}  // namespace

void SimBoard::feed(std::span<const std::uint8_t> bytes) {
    if (m_wire == SimWire::Mpsse) {
        m_mpsse.feed(bytes);
    } else {
        m_blaster.feed(bytes);
    }
    m_wireBytes += bytes.size();
}

// In Shift-DR of USER0 with TMS low the TAP stays put, so each data byte is
// one whole byte for the receiver.
// Devices between TDI and the target only delay its bytes, which a
// byte-wide delay line keeps whole.
bool SimBoard::user0FastPathOpen(bool tms) const {
    return !m_observer && m_tap == TapState::ShiftDr && !tms && m_outputEnable && m_instruction == kInstructionUser0 &&
           m_receiver.aligned() && (m_chain.targetAlone() || m_chain.upstreamBits() <= SimChain::kMaxDelayBits);
}

void SimBoard::intoReceiver(std::span<const std::uint8_t> bytes) {
    if (m_chain.targetAlone()) {
        m_receiver.shiftBytes(bytes);
        return;
    }
    while (!bytes.empty()) {
        const std::size_t take = std::min(bytes.size(), m_delayed.size());
        m_chain.delayIntoTarget(bytes.data(), m_delayed.data(), take);
        m_receiver.shiftBytes(std::span<const std::uint8_t>(m_delayed).first(take));
        bytes = bytes.subspan(take);
    }
}

void SimBoard::shiftBytes(std::span<const std::uint8_t> bytes, bool tms, std::uint64_t offset, std::uint64_t stride) {
    m_shiftedBytes += bytes.size();
    if (user0FastPathOpen(tms)) {
        intoReceiver(bytes);
        return;
    }
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        m_wireOffset = offset + k * stride;
        shiftByte(bytes[k], tms);
    }
}

// One byte clocked out LSB first with TMS held; a TMS level that keeps the
// TAP where it is lets the byte be taken whole.
void SimBoard::shiftByte(std::uint8_t byte, bool tms) {
    checkShift();
    if (user0FastPathOpen(tms)) {
        intoReceiver(std::span(&byte, 1));
    } else if (!m_observer && nextTapState(m_tap, tms) == m_tap) {
        clockInPlace(byte);
    } else {
        for (int bit = 0; bit < 8; ++bit) clock(tms, ((byte >> bit) & 1) != 0);
    }
}

// A board that is off has no TAP whose state a shift could be outside of.
void SimBoard::checkShift() {
    if (!m_off && m_tap != TapState::ShiftDr && m_tap != TapState::ShiftIr) fault(SimFault::ShiftOutsideShiftState);
    if (!m_outputEnable && m_wire == SimWire::Blaster) fault(SimFault::ClockWithOutputOff);
}

// One byte clocked out LSB first; before each rising edge TDO is sampled
// into the answer, LSB first.
std::uint8_t SimBoard::shiftByteRead(std::uint8_t byte, bool tms) {
    checkShift();
    std::uint8_t answer = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (tdo()) answer = static_cast<std::uint8_t>(answer | 1u << bit);
        clock(tms, ((byte >> bit) & 1) != 0);
    }
    return answer;
}

void SimBoard::readingShifts(std::span<const std::uint8_t> bytes, bool tms, std::uint64_t offset) {
    m_shiftedBytes += bytes.size();
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        m_wireOffset = offset + k;
        reply(shiftByteRead(bytes[k], tms));
    }
}

bool SimBoard::tdo() const {
    if (m_off) return true;  // pulled up
    if (m_tap == TapState::ShiftIr) return m_chain.tdoIr();
    if (m_tap == TapState::ShiftDr) return m_chain.tdoDr();
    return true;
}

void SimBoard::reply(std::uint8_t answer) {
    if (m_repliesTaken == m_replies.size()) {
        m_replies.clear();
        m_repliesTaken = 0;
    }
    m_replies.push_back(answer);
}

std::size_t SimBoard::takeReplies(std::span<std::uint8_t> into) {
    const std::size_t count = std::min(into.size(), pendingReplies());
    std::copy_n(m_replies.begin() + static_cast<std::ptrdiff_t>(m_repliesTaken), count, into.begin());
    m_repliesTaken += count;
    return count;
}

// Eight clocks with a TMS level that keeps the TAP where it is (Shift or
// Pause with TMS low, Run-Test/Idle, Test-Logic-Reset with TMS high): the
// state is entered anew each time, which changes nothing, so only the shift
// states' bits are left to take.
void SimBoard::clockInPlace(std::uint8_t byte) {
    if (m_tap == TapState::ShiftDr) {
        for (int bit = 0; bit < 8; ++bit) shiftDr(((byte >> bit) & 1) != 0);
    } else if (m_tap == TapState::ShiftIr) {
        for (int bit = 0; bit < 8; ++bit) shiftIr(((byte >> bit) & 1) != 0);
    }
}

// One rising edge of TCK: the shift states take TDI, then the TAP moves.
void SimBoard::clock(bool tms, bool tdi) {
    if (m_off) return;
    if (m_tap == TapState::ShiftDr) {
        shiftDr(tdi);
    } else if (m_tap == TapState::ShiftIr) {
        shiftIr(tdi);
    }
    const TapState from = m_tap;
    enterState(nextTapState(m_tap, tms));
    if (m_observer) m_observer(TapClock{from, m_tap, tms, tdi});
}

void SimBoard::shiftIr(bool tdi) {
    m_chain.shiftIr(tdi);
    if (m_irScanBits.size() < kIrScanBitsKept) m_irScanBits.push_back(tdi);
}

void SimBoard::shiftDr(bool bit) {
    const bool tdi = m_chain.shiftDr(bit);  // what reaches the target
    if (m_instruction == kInstructionUser0) {
        m_receiver.shiftBit(tdi);
    } else if (m_instruction == kInstructionUser1) {
        if (m_user1Bits < kUser1BitsKept && tdi) m_user1Value |= std::uint64_t{1} << m_user1Bits;
        ++m_user1Bits;
    }
    // Any other instruction: a one-bit bypass register, nothing to keep.
}

void SimBoard::enterState(TapState state) {
    m_tap = state;
    switch (state) {
    case TapState::TestLogicReset:
        m_chain.reset();
        if (m_chain.hasTarget()) m_instruction = m_chain.targetInstruction();
        break;
    case TapState::CaptureIr:
        m_chain.captureIr();
        m_irScanBits.clear();
        break;
    case TapState::UpdateIr:
        m_chain.updateIr();
        if (m_chain.hasTarget()) m_instruction = m_chain.targetInstruction();
        break;
    case TapState::CaptureDr:
        m_chain.captureDr();
        if (m_instruction == kInstructionUser0) m_receiver.begin();
        if (m_instruction == kInstructionUser1) {
            m_user1Seen = true;
            m_user1Bits = 0;
            m_user1Value = 0;
        }
        break;
    case TapState::UpdateDr:
        if (m_instruction == kInstructionUser0) m_receiver.update();
        break;
    default:
        break;
    }
}

// Garbage can fault on every byte: the record is found by kind, not searched.
void SimBoard::fault(SimFault kind) {
    std::int8_t& slot = m_faultSlots[static_cast<std::size_t>(kind)];
    if (slot >= 0) {
        ++m_faults[static_cast<std::size_t>(slot)].count;
    } else {
        slot = static_cast<std::int8_t>(m_faults.size());
        m_faults.push_back({kind, 1, m_wireOffset});
    }
}

SimReport SimBoard::report() const {
    SimReport report;
    report.faults = m_faults;
    m_receiver.describe(report);
    report.restsInIdle = m_tap == TapState::RunTestIdle;
    report.outputOffAtEnd = !m_outputEnable;
    report.user1Seen = m_user1Seen;
    report.user1Bits = m_user1Bits;
    report.user1Value = m_user1Value;
    report.tapState = m_tap;
    report.instruction = instruction();
    report.boardOff = m_off;
    report.devices = m_chain.describe();
    report.wireBytes = m_wireBytes;
    report.shiftCommands = m_shiftCommands;
    report.shiftedBytes = m_shiftedBytes;
    report.blasterTimes = m_time.times();
    if (m_wire == SimWire::Mpsse) {
        // The simulated MPSSE cable is an FT2232H; its clock is what the set-up chose.
        report.mpsseTimes = m_mpsseTime.times();
        report.timedCable = mpsseTimedCable("FT2232H", mpsse::tckHz(m_divisor));
    }
    return report;
}
