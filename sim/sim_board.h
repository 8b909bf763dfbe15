#pragma once
// The simulated FPGA board: decodes a cable's byte stream (the USB-Blaster
// byte protocol, or an FTDI MPSSE command stream), runs the JTAG TAP with a
// 10-bit instruction register, and feeds the USER0 data register into a model
// of the design's receiver. It also keeps the time the stream would take on a
// real cable. Single-threaded; the cable backend guards it.
//
// Byte-shift commands may carry 1 to 63 data bytes: the cable clocks a run of
// n bytes exactly as n one-byte commands, so the TAP cannot tell them apart.
// A command announcing no data bytes is flagged: no stream of ours sends one,
// and it would mean the sender lost count.

#include "blaster_decoder.h"
#include "blaster_timing.h"
#include "image_receiver.h"
#include "mpsse_decoder.h"
#include "mpsse_timing.h"
#include "sim_report.h"
#include "tap.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

inline constexpr std::uint16_t kInstructionUser0 = 0x00C;
inline constexpr std::uint16_t kInstructionUser1 = 0x00E;
inline constexpr std::uint16_t kInstructionIdcode = 0x006;  // selected by Test-Logic-Reset
inline constexpr int kInstructionBits = 10;

// One rising edge of TCK as the TAP saw it.
struct TapClock {
    TapState from;
    TapState to;
    bool tms;
    bool tdi;
};

// Which protocol the board's cable speaks.
enum class SimWire { Blaster, Mpsse };

class SimBoard {
public:
    explicit SimBoard(SimWire wire = SimWire::Blaster) : m_wire(wire) {}
    // The decoders hold a reference to the board.
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;

    // Called for every TCK rising edge from now on (null to stop). While set,
    // byte shifts are clocked bit by bit so that no edge goes unseen.
    void observeClocks(std::function<void(const TapClock&)> observer) { m_observer = std::move(observer); }

    // Decodes cable bytes; a command may be split across calls.
    void feed(std::span<const std::uint8_t> bytes);

    SimReport report() const;
    // The received payload, at most the announced size.
    std::span<const std::uint8_t> payload() const { return m_receiver.payload(); }

    TapState tapState() const { return m_tap; }
    std::uint16_t instruction() const { return m_instruction; }
    bool outputEnabled() const { return m_outputEnable; }
    // TDI levels seen at each Shift-IR clock of the most recent IR scan, first first.
    const std::vector<bool>& lastIrScanBits() const { return m_irScanBits; }

    SimWire wire() const { return m_wire; }

private:
    friend class BlasterDecoder<SimBoard>;
    friend class MpsseDecoder<SimBoard>;

    // The USB-Blaster decoder's sink (sim_board_blaster.cpp).
    void bitBang(std::uint8_t byte, bool rising);
    void shiftCommand(std::uint8_t command);
    void shiftData(std::span<const std::uint8_t> bytes, bool tms);
    void plainShifts(std::span<const std::uint8_t> bytes, bool tms);

    // The MPSSE decoder's sink (sim_board_mpsse.cpp).
    void setting(std::uint8_t opcode);
    void divisor(std::uint16_t value);
    void lowPins(std::uint8_t value, std::uint8_t direction);
    void highPins(std::uint8_t value, std::uint8_t direction);
    void readVariant(std::uint8_t opcode);
    void bytesCommand(std::uint8_t opcode, std::uint32_t length);
    void bytesOut(std::span<const std::uint8_t> bytes, bool tms);
    void bitsOut(std::uint8_t bits, int count, bool tms);
    void tmsOut(std::uint8_t bits, int count, bool tdi);
    void unknownOpcode(std::uint8_t opcode);
    bool mpssePinsDriven() const;
    void mpsseCommandTime(std::uint64_t wireBytes, std::uint64_t tckPeriods);

    // Shared by both: whole bytes clocked out on TDI with TMS held, the first
    // from wire byte `offset`, each `stride` wire bytes after the one before.
    void shiftBytes(std::span<const std::uint8_t> bytes, bool tms, std::uint64_t offset, std::uint64_t stride);
    void shiftByte(std::uint8_t byte, bool tms);
    bool user0FastPathOpen(bool tms) const;
    void clock(bool tms, bool tdi);
    void clockInPlace(std::uint8_t byte);
    void shiftIr(bool tdi);
    void shiftDr(bool tdi);
    void enterState(TapState state);
    void fault(SimFault kind);

    const SimWire m_wire;
    BlasterDecoder<SimBoard> m_blaster{*this};
    MpsseDecoder<SimBoard> m_mpsse{*this};

    // Cable outputs: as the last bit-bang byte left them, or for MPSSE
    // whether TCK, TDI and TMS are driven.
    bool m_outputEnable = false;
    std::uint32_t m_clocksWithOutputOff = 1;  // off from power-up: no parting clock owed
    std::uint64_t m_wireOffset = 0;      // index of the wire byte a fault would be charged to
    std::uint64_t m_wireBytes = 0;

    // MPSSE pins and clock.
    std::uint8_t m_lowDirection = 0;
    std::uint16_t m_divisor = 0;
    std::uint64_t m_dataArrived = 0;  // data bytes of the bytes command still arriving

    TapState m_tap = TapState::TestLogicReset;
    std::uint16_t m_ir = 0;
    std::uint16_t m_instruction = kInstructionIdcode;
    std::vector<bool> m_irScanBits;

    bool m_user1Seen = false;
    std::uint32_t m_user1Bits = 0;
    std::uint64_t m_user1Value = 0;

    std::uint64_t m_shiftCommands = 0;
    std::uint64_t m_shiftedBytes = 0;
    BlasterTimeModel m_time;
    MpsseTimeModel m_mpsseTime;

    std::function<void(const TapClock&)> m_observer;
    ImageReceiver m_receiver;
    std::vector<SimFaultRecord> m_faults;  // in the order first seen
    std::array<std::int8_t, kSimFaultKinds> m_faultSlots = makeEmptySlots();  // index into m_faults, or -1

    static constexpr std::array<std::int8_t, kSimFaultKinds> makeEmptySlots() {
        std::array<std::int8_t, kSimFaultKinds> slots{};
        slots.fill(-1);
        return slots;
    }
};
