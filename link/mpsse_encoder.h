#pragma once
// TAP clocks to MPSSE commands. Each rising edge of TCK the TAP should see is
// handed over as (TMS, TDI); runs of whole bytes clocked LSB first with TMS
// held go out as one 0x19 command per 65,536 bytes, and single clocks are
// gathered into 0x4B (TMS bits, TDI held) or 0x1B (TDI bits, TMS held at its
// pin level), whichever the clocks allow. The TAP sees the very same
// (TMS, TDI) at every rising edge as it was handed.
//
// Every command written is a checkpoint: the output so far, and how much of
// the caller's input (in units the caller names, "source" positions) it
// carries in full. A source position comes with each event; a byte run names
// where its first byte came from and how many source units each byte takes.
//
// Reads: a byte run read back goes out as 0x39 (bytes out and in); a single
// clock read back as a one-bit 0x3B when TMS stays at its pin level, else a
// one-bit 0x6B; a TDO sample without a clock as 0x81 (the low byte's pins).
// Each read command is listed with the answer it brings (mpsse_answers.h).

#include "mpsse_answers.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class MpsseEncoder {
public:
    struct Checkpoint {
        std::size_t outputEnd;     // output bytes up to this command's end
        std::uint64_t sourceEnd;   // the source they carry in full
    };
    // Where a byte run came from: byte k of it ends at start + (k + 1) * stride.
    struct Source {
        std::uint64_t start = 0;
        std::uint32_t stride = 1;
    };

    // `pinTms`: the TMS pin level the set-up left.
    explicit MpsseEncoder(bool pinTms) : m_pinTms(pinTms) {}

    // One TCK rising edge; `sourceEnd`: the source fully described once it is clocked.
    void clock(bool tms, bool tdi, std::uint64_t sourceEnd = 0);
    // Each byte clocked 8 times, LSB first, TMS held at `tms`.
    void byteRun(std::span<const std::uint8_t> bytes, bool tms, Source source);
    void byteRun(std::span<const std::uint8_t> bytes, bool tms) { byteRun(bytes, tms, Source{0, 1}); }
    // The same, with TDO read back at the clock (or at each clock).
    void clockRead(bool tms, bool tdi, std::uint64_t sourceEnd);
    void byteRunRead(std::span<const std::uint8_t> bytes, bool tms, Source source);
    // TDO as it is after every clock so far, without a clock.
    void readPins(std::uint64_t sourceEnd);
    // Asks the cable to send its answers now (0x87), after everything so far.
    void sendImmediate();
    // Writes whatever is still gathered; the TAP has then seen every clock.
    void flush();
    // Sets the low byte's pins (0x80) once every clock so far is written.
    void setLowPins(std::uint8_t value, std::uint8_t direction, std::uint64_t sourceEnd);

    // The commands written so far, and their checkpoints.
    const std::vector<std::uint8_t>& output() const { return m_out; }
    const std::vector<Checkpoint>& checkpoints() const { return m_checkpoints; }
    // The read commands among them, in order.
    const std::vector<MpsseAnswer>& answers() const { return m_answers; }
    // Flushes, then starts a new output (the old one was sent).
    void clearOutput();

    // The TMS pin level once everything handed over is clocked.
    bool pinTms() const { return m_group.size > 0 ? m_group.lastTms : m_pinTms; }

private:
    // Single clocks not yet written, and which command can still carry them.
    struct BitGroup {
        int size = 0;
        std::uint8_t tmsBits = 0;
        std::uint8_t tdiBits = 0;
        bool firstTdi = false;
        bool lastTms = false;
        bool asTms = false;  // all TDI equal: 0x4B fits
        bool asTdi = false;  // all TMS at the pin level: 0x1B fits
        std::uint64_t sourceEnd = 0;
    };

    void writeGroup();
    void appendRun(std::span<const std::uint8_t> bytes, Source source, std::uint8_t opcode);
    void openRun(std::uint8_t opcode);
    void closeRun();
    void checkpoint(std::uint64_t sourceEnd) { m_checkpoints.push_back({m_out.size(), sourceEnd}); }
    void answer(AnswerForm form, std::size_t count) {
        m_answers.push_back({form, static_cast<std::uint32_t>(count), m_out.size()});
    }

    std::vector<std::uint8_t> m_out;
    std::vector<Checkpoint> m_checkpoints;
    std::vector<MpsseAnswer> m_answers;
    bool m_pinTms;  // as the commands written so far leave it
    BitGroup m_group;
    std::size_t m_runHeader = 0;  // where the open 0x19 command starts
    std::size_t m_runBytes = 0;   // its data bytes so far
    bool m_runOpen = false;
    std::uint8_t m_runOpcode = 0;  // 0x19, or 0x39 when read back
    std::uint64_t m_runSourceEnd = 0;
};
