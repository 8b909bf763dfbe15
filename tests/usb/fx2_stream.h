#pragma once
// What the USB-Blaster II's firmware does with its bulk OUT stream, as far as
// the host can tell: the classic cable's byte protocol goes to the board;
// 0x5F where a command byte is due (not as a data byte of a shift) copies the
// board's answers so far into the buffer the next bulk IN reads from. The
// cable works each 64-byte packet off on its own, so a byte-shift command
// whose data runs past the end of its packet is counted as a fault.

#include "sim_board.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

class Fx2Stream {
public:
    explicit Fx2Stream(SimBoard& board) : m_board(board) {}

    // One bulk OUT transfer; a transfer starts at a packet edge.
    void transfer(std::span<const std::uint8_t> bytes);
    // Moves up to `into.size()` copied answers into `into`; returns how many.
    std::size_t read(std::span<std::uint8_t> into);
    std::size_t commandsAcrossPackets() const { return m_across; }
    std::size_t copyRequests() const { return m_copies; }

private:
    void copyAnswers();

    SimBoard& m_board;
    std::uint32_t m_owed = 0;       // data bytes of the current byte-shift still to come
    bool m_counted = false;         // the current byte-shift was counted as crossing
    std::deque<std::uint8_t> m_copied;
    std::size_t m_across = 0;
    std::size_t m_copies = 0;
};
