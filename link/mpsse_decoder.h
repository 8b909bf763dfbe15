#pragma once
// FTDI's MPSSE command stream, read back: splits the bytes a host writes to
// an MPSSE channel into commands and tells a sink what the chip would do, in
// wire order. Written once, for everyone who has to understand the stream:
// the simulated board and the emulated cables of the tests. A command may be
// split across feed() calls.
//
// Known opcodes are those of mpsse.h. Anything else is taken as the chip
// takes it: it answers "bad command" and goes on with the next byte, so the
// decoder reports the byte and carries on.
//
// The decoder keeps the TMS pin level: set by the low byte (0x80) and left by
// each TMS command at its last bit. Byte and bit clocking holds TMS there.
//
// The sink is a template parameter so that the per-byte work inlines:
//   void setting(std::uint8_t opcode);
//       a one-byte set-up command: 0x8A/0x8B, 0x97/0x96, 0x8D/0x8C,
//       0x85/0x84, and 0x87 (the flush: a sink that answers at once has
//       nothing to do for it).
//   void divisor(std::uint16_t value);                          0x86
//   void lowPins(std::uint8_t value, std::uint8_t direction);   0x80
//   void highPins(std::uint8_t value, std::uint8_t direction);  0x82
//   void readLowByte();                                         0x81
//       answers one byte, the low byte's pin levels (TDO in bit 2).
//   void readVariant(std::uint8_t opcode);
//       0x39, 0x3B or 0x6B: reported before the clocking it does, which is
//       reported as for its write-only twin.
//   void bytesCommand(std::uint8_t opcode, std::uint32_t length);
//       0x19 (or 0x39) with its length, 1 to 65536; the data bytes follow
//       through bytesOut().
//   void bytesOut(std::span<const std::uint8_t> bytes, bool tms);
//       data bytes of that command as they arrive, each clocked out on TDI
//       with eight TCK periods, LSB first, TMS held at `tms`.
//   void bitsOut(std::uint8_t bits, int count, bool tms);
//       0x1B: the low `count` bits (1 to 8) on TDI, LSB first.
//   void tmsOut(std::uint8_t bits, int count, bool tdi);
//       0x4B: the low `count` bits on TMS, LSB first, TDI held at `tdi`.
//       `count` is the length field plus one, 1 to 7: bit 7 carries TDI, so
//       no more than seven TMS bits can be clocked whatever the field says.
//   void unknownOpcode(std::uint8_t opcode);
// During a sink call offset() is the wire offset of the command's opcode, or
// for bytesOut() of its first data byte.

#include "mpsse.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

template <class Sink>
class MpsseDecoder {
public:
    explicit MpsseDecoder(Sink& sink) : m_sink(sink) {}

    void feed(std::span<const std::uint8_t> bytes) {
        const std::size_t size = bytes.size();
        const std::uint64_t base = m_offset;
        std::size_t i = 0;
        while (i < size) {
            if (m_dataOwed > 0) {
                const std::size_t take = std::min<std::size_t>(m_dataOwed, size - i);
                m_dataOwed -= static_cast<std::uint32_t>(take);
                m_offset = base + i;
                m_sink.bytesOut(bytes.subspan(i, take), m_tms);
                i += take;
                continue;
            }
            if (m_have == 0) m_commandOffset = base + i;
            m_command[m_have++] = bytes[i++];
            if (m_have < commandLength(m_command[0])) continue;
            m_have = 0;
            m_offset = m_commandOffset;
            dispatch();
        }
        m_offset = base + size;
    }

    // Wire bytes taken so far (see the header comment for sink calls).
    std::uint64_t offset() const { return m_offset; }
    // Bytes of a command still being assembled, and data bytes still owed.
    bool midCommand() const { return m_have > 0 || m_dataOwed > 0; }
    bool tms() const { return m_tms; }

private:
    // Bytes up to and including the last parameter; data bytes come apart.
    static std::size_t commandLength(std::uint8_t opcode) {
        switch (opcode) {
        case mpsse::kBytesOut: case mpsse::kBytesOutIn:
        case mpsse::kBitsOut: case mpsse::kBitsOutIn:
        case mpsse::kTmsOut: case mpsse::kTmsOutIn:
        case mpsse::kSetDivisor: case mpsse::kSetLowByte: case mpsse::kSetHighByte:
            return 3;
        default:
            return 1;
        }
    }

    static bool isSetting(std::uint8_t opcode) {
        switch (opcode) {
        // Each with its opposite: divide-by-5 on, adaptive on, three-phase on, loopback on.
        case mpsse::kDivideBy5Off: case mpsse::kDivideBy5Off + 1:
        case mpsse::kAdaptiveOff: case mpsse::kAdaptiveOff - 1:
        case mpsse::kThreePhaseOff: case mpsse::kThreePhaseOff - 1:
        case mpsse::kLoopbackOff: case mpsse::kLoopbackOff - 1:
        case mpsse::kSendImmediate:
            return true;
        default:
            return false;
        }
    }

    void dispatch() {
        std::uint8_t opcode = m_command[0];
        const std::uint8_t first = m_command[1];
        const std::uint8_t second = m_command[2];
        if (opcode == mpsse::kBytesOutIn || opcode == mpsse::kBitsOutIn || opcode == mpsse::kTmsOutIn) {
            m_sink.readVariant(opcode);
            opcode = static_cast<std::uint8_t>(opcode & ~kReadBit);
        }
        switch (opcode) {
        case mpsse::kBytesOut: {
            const std::uint32_t length = (first | std::uint32_t{second} << 8) + 1;
            m_sink.bytesCommand(m_command[0], length);
            m_dataOwed = length;
            return;
        }
        case mpsse::kBitsOut:
            m_sink.bitsOut(second, (first & 7) + 1, m_tms);
            return;
        case mpsse::kTmsOut: {
            const int count = std::min((first & 7) + 1, kTmsBitsAtMost);
            m_sink.tmsOut(static_cast<std::uint8_t>(second & 0x7F), count, (second & 0x80) != 0);
            m_tms = ((second >> (count - 1)) & 1) != 0;
            return;
        }
        case mpsse::kSetDivisor:
            m_sink.divisor(static_cast<std::uint16_t>(first | second << 8));
            return;
        case mpsse::kSetLowByte:
            m_tms = (first & mpsse::kPinTms) != 0;
            m_sink.lowPins(first, second);
            return;
        case mpsse::kSetHighByte:
            m_sink.highPins(first, second);
            return;
        case mpsse::kReadLowByte:
            m_sink.readLowByte();
            return;
        default:
            if (isSetting(opcode)) {
                m_sink.setting(opcode);
            } else {
                m_sink.unknownOpcode(opcode);
            }
        }
    }

    static constexpr std::uint8_t kReadBit = 0x20;  // 0x39/0x3B/0x6B are 0x19/0x1B/0x4B with TDO read
    static constexpr int kTmsBitsAtMost = 7;

    Sink& m_sink;
    std::array<std::uint8_t, 3> m_command{};
    std::size_t m_have = 0;
    std::uint32_t m_dataOwed = 0;
    bool m_tms = true;  // TMS has a pull-up: high until the low byte drives it
    std::uint64_t m_offset = 0;
    std::uint64_t m_commandOffset = 0;
};
