#pragma once
// The simulated FPGA board: decodes a cable's byte stream (the USB-Blaster
// byte protocol, or an FTDI MPSSE command stream), runs the JTAG TAP of its
// chain of devices (see sim_chain.h), and feeds the target FPGA's USER0 data
// register into a model of the design's receiver. It answers the cable's TDO
// reads into a reply queue as soon as it decodes them, and keeps the time the
// stream would take on a real cable. Single-threaded; the cable backend
// guards it.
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
#include "sim_chain.h"
#include "sim_report.h"
#include "tap.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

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
    explicit SimBoard(SimWire wire = SimWire::Blaster, const SimChainSetup& chain = {})
        : m_wire(wire), m_off(chain.off), m_chain(chain.devices),
          m_instruction(m_chain.hasTarget() ? m_chain.targetInstruction() : kNoTarget) {}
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

    // Moves up to `into.size()` queued answers to TDO reads into `into`,
    // oldest first; returns how many.
    std::size_t takeReplies(std::span<std::uint8_t> into);
    std::size_t pendingReplies() const { return m_replies.size() - m_repliesTaken; }

    // TDO as the cable would sample it now.
    bool tdo() const;

    TapState tapState() const { return m_tap; }
    // The target's instruction (with no target, that of the device nearest TDO).
    std::uint16_t instruction() const { return m_chain.targetInstruction(); }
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
    void readLowByte();
    void bytesCommand(std::uint8_t opcode, std::uint32_t length);
    void bytesOut(std::span<const std::uint8_t> bytes, bool tms);
    void bitsOut(std::uint8_t bits, int count, bool tms);
    void tmsOut(std::uint8_t bits, int count, bool tdi);
    void unknownOpcode(std::uint8_t opcode);
    bool mpssePinsDriven() const;
    std::uint8_t sampleInto(std::uint8_t answer) const;
    void mpsseCommandTime(std::uint64_t wireBytes, std::uint64_t tckPeriods);

    // Shared by both: whole bytes clocked out on TDI with TMS held, the first
    // from wire byte `offset`, each `stride` wire bytes after the one before.
    void shiftBytes(std::span<const std::uint8_t> bytes, bool tms, std::uint64_t offset, std::uint64_t stride);
    void shiftByte(std::uint8_t byte, bool tms);
    std::uint8_t shiftByteRead(std::uint8_t byte, bool tms);
    void readingShifts(std::span<const std::uint8_t> bytes, bool tms, std::uint64_t offset);
    void checkShift();
    bool user0FastPathOpen(bool tms) const;
    void intoReceiver(std::span<const std::uint8_t> bytes);
    void reply(std::uint8_t answer);
    void clock(bool tms, bool tdi);
    void clockInPlace(std::uint8_t byte);
    void shiftIr(bool tdi);
    void shiftDr(bool tdi);
    void enterState(TapState state);
    void fault(SimFault kind);

    // The receiver's instruction when the chain has no target.
    static constexpr std::uint16_t kNoTarget = 0xFFFF;

    const SimWire m_wire;
    const bool m_off;
    SimChain m_chain;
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
    std::uint8_t m_lowValue = 0;
    bool m_readNext = false;     // the next MPSSE bit or TMS command reads TDO
    bool m_readingShift = false; // the data bytes of the current shift command read TDO
    std::uint16_t m_divisor = 0;
    std::uint64_t m_dataArrived = 0;  // data bytes of the bytes command still arriving

    TapState m_tap = TapState::TestLogicReset;
    std::uint16_t m_instruction;  // the target's, kept at hand for the fast path
    std::vector<bool> m_irScanBits;

    bool m_user1Seen = false;
    std::uint32_t m_user1Bits = 0;
    std::uint64_t m_user1Value = 0;

    std::uint64_t m_shiftCommands = 0;
    std::uint64_t m_shiftedBytes = 0;
    BlasterTimeModel m_time;
    MpsseTimeModel m_mpsseTime;

    std::vector<std::uint8_t> m_replies;
    std::size_t m_repliesTaken = 0;
    std::array<std::uint8_t, 4096> m_delayed{};  // bytes on their way through bypass registers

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
