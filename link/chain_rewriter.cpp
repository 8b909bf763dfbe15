#include "chain_rewriter.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kLevelMask = blaster::kOutputEnable | blaster::kNce | blaster::kNcs;
// The levels jtag.cpp clocks with: output enable on, nCE and nCS high.
constexpr std::uint8_t kShiftLevels = kLevelMask;

bool selfLoop(TapState state, bool tms) {
    if (tms) return state == TapState::TestLogicReset;
    return state == TapState::RunTestIdle || state == TapState::ShiftDr || state == TapState::ShiftIr ||
           state == TapState::PauseDr || state == TapState::PauseIr;
}

}  // namespace

std::span<const std::uint8_t> ChainRewriter::rewrite(std::span<const std::uint8_t> blaster) {
    m_sink.out.clear();
    m_sink.decoder = &m_decoder;
    const std::uint64_t start = m_decoder.offset();
    if (m_sink.refusedAt) {
        m_taken = 0;
        return {};
    }
    m_decoder.feed(blaster);
    if (m_sink.refusedAt) {
        m_taken = static_cast<std::size_t>(*m_sink.refusedAt - start);
        return m_sink.out;
    }
    if (!m_sink.run.empty()) m_sink.flushRun();
    m_taken = blaster.size();
    return m_sink.out;
}

bool ChainRewriter::Sink::passesAsIs(bool tms) const { return selfLoop(state, tms) && !dropping(); }

void ChainRewriter::Sink::bitBang(std::uint8_t byte, bool rising) {
    if (refusedAt) return;
    if (!run.empty()) flushRun();
    tmsLevel = (byte & blaster::kTms) != 0;
    levelBits = static_cast<std::uint8_t>(byte & kLevelMask);
    if (!rising) {
        put(byte);
        return;
    }
    const bool tms = (byte & blaster::kTms) != 0;
    const bool tdi = (byte & blaster::kTdi) != 0;
    const auto levels = static_cast<std::uint8_t>(byte & kLevelMask);
    if (dropping()) {
        drBit(tms, tdi, levels);
        if (refusedAt) return;
    } else if (state == TapState::ShiftIr && tms && plan.irOnesAfter > 0) {
        put(static_cast<std::uint8_t>(byte & ~blaster::kTms));  // the exit moves to the last pad bit
        tmsLevel = false;
        pad(plan.irOnesAfter, levels);
    } else {
        put(byte);
    }
    clock(tms, tdi, levels);
}

// Moves the TAP on; entering Shift-IR sends the ones for the devices nearer TDO.
void ChainRewriter::Sink::clock(bool tms, bool /*tdi*/, std::uint8_t levels) {
    const TapState before = state;
    state = nextTapState(state, tms);
    if (before == TapState::CaptureIr && state == TapState::ShiftIr) {
        for (unsigned i = 0; i < plan.irOnesBefore; ++i) pair(false, true, levels);
    }
    if (before == TapState::CaptureDr && state == TapState::ShiftDr) dropped = 0;
}

void ChainRewriter::Sink::shiftCommand(std::uint8_t command) {
    if (refusedAt) return;
    passData = passesAsIs(decoder->tms());
    // Re-encoded bits go out as bit-bang pairs or fresh shifts; the command itself is dropped.
    if (passData) put(command);
}

void ChainRewriter::Sink::shiftData(std::span<const std::uint8_t> bytes, bool tms) {
    if (refusedAt) return;
    if (passData) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return;
    }
    for (const std::uint8_t byte : bytes) {
        if (dropping() && !tms && dropped >= plan.drBypassAhead) {
            drByte(byte);
            continue;
        }
        for (int bit = 0; bit < 8; ++bit) {
            const bool tdi = ((byte >> bit) & 1) != 0;
            if (dropping()) {
                drBit(tms, tdi, kShiftLevels);
            } else if (state == TapState::ShiftIr && tms && plan.irOnesAfter > 0) {
                pair(false, tdi, kShiftLevels);
                pad(plan.irOnesAfter, kShiftLevels);
            } else {
                pair(tms, tdi, kShiftLevels);
            }
            if (refusedAt) return;
            clock(tms, tdi, kShiftLevels);
        }
    }
}

void ChainRewriter::Sink::plainShifts(std::span<const std::uint8_t> bytes, bool tms) {
    if (refusedAt) return;
    if (!passesAsIs(tms)) {
        passData = false;
        shiftData(bytes, tms);
        return;
    }
    if (!run.empty()) flushRun();
    const std::size_t at = out.size();
    out.resize(at + 2 * bytes.size());
    std::uint8_t* wire = out.data() + at;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        wire[2 * i] = blaster::kShiftOneByte;
        wire[2 * i + 1] = bytes[i];
    }
}

// One bit of a data scan with BYPASS registers ahead of the target.
void ChainRewriter::Sink::drBit(bool tms, bool tdi, std::uint8_t levels) {
    if (dropped < plan.drBypassAhead) {
        if (tdi) {
            refuse(dropped);
            return;
        }
        ++dropped;
    } else {
        pending |= std::uint32_t{tdi} << pendingCount;
        if (++pendingCount == 8) {
            run.push_back(static_cast<std::uint8_t>(pending));
            pending = 0;
            pendingCount = 0;
        }
    }
    if (tms) endDrScan(levels);
    else if (run.size() >= blaster::kCountMask) flushRun();
}

void ChainRewriter::Sink::drByte(std::uint8_t byte) {
    const std::uint32_t value = pending | (std::uint32_t{byte} << pendingCount);
    run.push_back(static_cast<std::uint8_t>(value));
    pending = value >> 8;
    if (run.size() >= blaster::kCountMask) flushRun();
}

// The kept bits, then one 1 for every bit held back; the last clock leaves Shift-DR.
void ChainRewriter::Sink::endDrScan(std::uint8_t levels) {
    if (!run.empty()) flushRun();
    for (unsigned i = 0; i < pendingCount; ++i) pair(false, ((pending >> i) & 1) != 0, levels);
    pending = 0;
    pendingCount = 0;
    const unsigned ones = dropped;
    dropped = plan.drBypassAhead;  // the rest of this scan's clocks are no scan bits
    pad(ones, levels);
}

// `ones` clocks with TDI 1, the last with TMS 1.
void ChainRewriter::Sink::pad(unsigned ones, std::uint8_t levels) {
    for (unsigned i = 0; i < ones; ++i) pair(i + 1 == ones, true, levels);
}

void ChainRewriter::Sink::pair(bool tms, bool tdi, std::uint8_t levels) {
    const auto low = static_cast<std::uint8_t>(levels | (tms ? blaster::kTms : 0) | (tdi ? blaster::kTdi : 0));
    put(low);
    out.push_back(low | blaster::kTck);
    tmsLevel = tms;
}

void ChainRewriter::Sink::flushRun() {
    if (tmsLevel) {
        // Shifts clock with the last bit-bang TMS: bring it down first, TCK low.
        out.push_back(levelBits);
        tmsLevel = false;
    }
    std::size_t at = 0;
    while (at < run.size()) {
        const std::size_t count = std::min<std::size_t>(blaster::kCountMask, run.size() - at);
        out.push_back(static_cast<std::uint8_t>(blaster::kShiftMode | count));
        out.insert(out.end(), run.begin() + static_cast<std::ptrdiff_t>(at),
                   run.begin() + static_cast<std::ptrdiff_t>(at + count));
        at += count;
    }
    run.clear();
}

// The scan's first bits so far, the offending 1 last: drScan words the reason.
void ChainRewriter::Sink::refuse(std::size_t bit) {
    ScanBits start(bit, false);
    start.push_back(true);
    drScan(plan, start, refusal);
    refusedAt = decoder->offset();
}
