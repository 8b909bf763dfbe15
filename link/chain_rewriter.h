#pragma once
// The USB-Blaster stream of one FPGA alone on the chain, rewritten at TAP
// clock level for the same FPGA among other devices held in BYPASS (see
// chain_backend.h for the rules). Where the stream may pass as it is (any
// stretch of shifts that leaves the TAP where it is, when no bits have to be
// dropped), its bytes are copied; everything else is re-encoded as bit-bang
// pairs and 0x80 | n byte shifts.

#include "blaster_decoder.h"
#include "jtag_chain.h"
#include "tap.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class ChainRewriter {
public:
    explicit ChainRewriter(const BypassPlan& plan) : m_sink(plan) {}
    ChainRewriter(const ChainRewriter&) = delete;
    ChainRewriter& operator=(const ChainRewriter&) = delete;

    // The bytes to send for `blaster`; valid until the next call. After a
    // refusal only what came before it, and nothing ever again.
    std::span<const std::uint8_t> rewrite(std::span<const std::uint8_t> blaster);

    // How many of the last call's bytes were taken: all unless it refused.
    std::size_t taken() const { return m_taken; }
    // Why a scan was refused; empty while none was.
    const std::string& refusal() const { return m_sink.refusal; }

    struct Sink {
        explicit Sink(const BypassPlan& bypass) : plan(bypass) {}
        void bitBang(std::uint8_t byte, bool rising);
        void shiftCommand(std::uint8_t command);
        void shiftData(std::span<const std::uint8_t> bytes, bool tms);
        void plainShifts(std::span<const std::uint8_t> bytes, bool tms);

        // One TCK rising edge of the original stream.
        void clock(bool tms, bool tdi, std::uint8_t levels);
        void drBit(bool tms, bool tdi, std::uint8_t levels);
        void drByte(std::uint8_t byte);
        void endDrScan(std::uint8_t levels);
        void pad(unsigned ones, std::uint8_t levels);
        void pair(bool tms, bool tdi, std::uint8_t levels);
        void put(std::uint8_t byte) {
            if (!run.empty()) flushRun();
            out.push_back(byte);
        }
        void flushRun();
        void refuse(std::size_t bit);
        bool passesAsIs(bool tms) const;
        bool dropping() const { return state == TapState::ShiftDr && plan.drBypassAhead > 0; }

        const BypassPlan plan;
        const BlasterDecoder<Sink>* decoder = nullptr;
        TapState state = TapState::TestLogicReset;
        bool tmsLevel = false;             // TMS as the last bit-bang byte sent left it
        std::uint8_t levelBits = blaster::kOutputEnable | blaster::kNce | blaster::kNcs;
        bool passData = false;             // the current command's data bytes are copied
        unsigned dropped = 0;              // bits of this data scan held back so far
        std::uint32_t pending = 0;         // kept data-scan bits not yet in a byte, LSB first
        unsigned pendingCount = 0;
        std::vector<std::uint8_t> run;     // whole bytes of a data scan, not yet sent
        std::vector<std::uint8_t> out;
        std::optional<std::uint64_t> refusedAt;  // stream offset of the refused byte
        std::string refusal;
    };

private:
    Sink m_sink;
    BlasterDecoder<Sink> m_decoder{m_sink};
    std::size_t m_taken = 0;
};
