#pragma once
// A small JTAG chain for the chain tests: each device a TAP with its own
// instruction register, IDCODE and BYPASS; the target records every data
// scan it takes under another instruction. It answers the cable's read
// requests as a USB-Blaster would, so the chain scan can run against it.

#include "blaster_decoder.h"
#include "cable.h"
#include "tap.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace chaintest {

struct Part {
    std::optional<std::uint32_t> idcode;
    unsigned irLength = 10;
};

struct TakenScan {
    std::uint64_t instruction = 0;
    std::vector<bool> bits;  // in shift order
};

class ChainBoard {
public:
    static constexpr std::uint64_t kIdcodeAfterReset = ~std::uint64_t{0} - 1;

    explicit ChainBoard(std::vector<Part> parts, std::size_t target = 0)
        : m_parts(std::move(parts)), m_devices(m_parts.size()), m_target(target) {
        reset();
    }

    bool powered = true;
    bool answersReads = true;

    // The sink of BlasterDecoder.
    void bitBang(std::uint8_t byte, bool rising) {
        if ((byte & blaster::kReadRequest) != 0) m_answers.push_back(tdo() ? 1 : 0);
        if (rising) clock((byte & blaster::kTms) != 0, (byte & blaster::kTdi) != 0);
    }
    void shiftCommand(std::uint8_t command) { m_readShift = (command & blaster::kReadRequest) != 0; }
    void shiftData(std::span<const std::uint8_t> bytes, bool tms) {
        for (const std::uint8_t byte : bytes) {
            std::uint8_t answer = 0;
            for (int bit = 0; bit < 8; ++bit) {
                if (tdo()) answer |= static_cast<std::uint8_t>(1 << bit);
                clock(tms, ((byte >> bit) & 1) != 0);
            }
            if (m_readShift) m_answers.push_back(answer);
        }
    }
    void plainShifts(std::span<const std::uint8_t> bytes, bool tms) {
        m_readShift = false;
        shiftData(bytes, tms);
    }

    std::size_t takeAnswers(std::span<std::uint8_t> into) {
        if (!answersReads) return 0;
        std::size_t count = 0;
        while (count < into.size() && !m_answers.empty()) {
            into[count++] = m_answers.front();
            m_answers.pop_front();
        }
        return count;
    }

    const std::vector<TakenScan>& targetScans() const { return m_devices[m_target].taken; }
    // Data scans in which a device other than the target was in neither
    // BYPASS nor the IDCODE it comes out of reset with.
    unsigned strayScans() const { return m_strayScans; }
    TapState state() const { return m_state; }
    std::uint64_t clocks() const { return m_clocks; }

private:
    struct Device {
        std::uint64_t instruction = 0;
        std::deque<bool> shift;  // front leaves towards TDO
        std::vector<TakenScan> taken;
    };

    bool bypassed(std::size_t i) const {
        const unsigned length = m_parts[i].irLength;
        const std::uint64_t ones = length >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
        return m_devices[i].instruction == ones;
    }

    bool tdo() const {
        if (!powered) return true;
        const bool shifting = m_state == TapState::ShiftDr || m_state == TapState::ShiftIr;
        if (!shifting || m_devices.empty() || m_devices[0].shift.empty()) return true;
        return m_devices[0].shift.front();
    }

    void reset() {
        for (std::size_t i = 0; i < m_parts.size(); ++i) {
            m_devices[i].instruction = m_parts[i].idcode ? kIdcodeAfterReset : ~std::uint64_t{0} >> (64 - m_parts[i].irLength);
        }
    }

    // Bits travel from TDI into the last device and out of device 0.
    void shiftChain(bool tdi) {
        bool carry = tdi;
        for (std::size_t i = m_devices.size(); i-- > 0;) {
            std::deque<bool>& shift = m_devices[i].shift;
            shift.push_back(carry);
            carry = shift.front();
            shift.pop_front();
            if (i == m_target && m_recording) m_scan.push_back(m_devices[i].shift.back());
        }
    }

    void captureDr() {
        m_recording = false;
        m_scan.clear();
        for (std::size_t i = 0; i < m_devices.size(); ++i) {
            Device& device = m_devices[i];
            device.shift.clear();
            if (device.instruction == kIdcodeAfterReset) {
                for (int bit = 0; bit < 32; ++bit) device.shift.push_back(((*m_parts[i].idcode >> bit) & 1) != 0);
            } else {
                device.shift.push_back(false);  // BYPASS, or the target's data register's first stage
                if (i == m_target && !bypassed(i)) m_recording = true;
                else if (!bypassed(i)) ++m_strayScans;
            }
        }
    }

    void captureIr() {
        for (std::size_t i = 0; i < m_devices.size(); ++i) {
            m_devices[i].shift.assign(m_parts[i].irLength, false);
            m_devices[i].shift[0] = true;
        }
    }

    void updateIr() {
        for (Device& device : m_devices) {
            std::uint64_t value = 0;
            for (std::size_t bit = 0; bit < device.shift.size(); ++bit) {
                if (device.shift[bit]) value |= std::uint64_t{1} << bit;
            }
            device.instruction = value;
        }
    }

    void clock(bool tms, bool tdi) {
        ++m_clocks;
        if (!powered) return;
        if (m_state == TapState::ShiftDr || m_state == TapState::ShiftIr) shiftChain(tdi);
        m_state = nextTapState(m_state, tms);
        switch (m_state) {
        case TapState::TestLogicReset: reset(); break;
        case TapState::CaptureDr: captureDr(); break;
        case TapState::CaptureIr: captureIr(); break;
        case TapState::UpdateIr: updateIr(); break;
        case TapState::UpdateDr:
            if (m_recording) m_devices[m_target].taken.push_back({m_devices[m_target].instruction, m_scan});
            m_recording = false;
            break;
        default: break;
        }
    }

    std::vector<Part> m_parts;
    std::vector<Device> m_devices;
    std::size_t m_target;
    TapState m_state = TapState::TestLogicReset;
    bool m_readShift = false;
    bool m_recording = false;
    std::vector<bool> m_scan;
    std::deque<std::uint8_t> m_answers;
    unsigned m_strayScans = 0;
    std::uint64_t m_clocks = 0;
};

// A cable session onto a ChainBoard (which the test keeps).
class ChainBoardSession : public CableSession {
public:
    explicit ChainBoardSession(ChainBoard& board) : m_board(board) {}
    std::size_t write(std::span<const std::uint8_t> bytes) override {
        m_decoder.feed(bytes);
        m_written.insert(m_written.end(), bytes.begin(), bytes.end());
        return bytes.size();
    }
    std::size_t read(std::span<std::uint8_t> into, std::chrono::milliseconds) override {
        return m_board.takeAnswers(into);
    }
    const std::vector<std::uint8_t>& written() const { return m_written; }

private:
    ChainBoard& m_board;
    BlasterDecoder<ChainBoard> m_decoder{m_board};
    std::vector<std::uint8_t> m_written;
};

}  // namespace chaintest
