#pragma once
// The USB-Blaster II takes the classic cable's byte protocol in 64-byte
// packets and works each packet off on its own, so a byte-shift command and
// its data bytes must sit inside one packet. The packer cuts a stream into
// packets that keep them together: a command that would cross a packet's
// end is split into two commands of the same kind (read request kept), the
// first filling the packet, the second opening the next one. The TAP cannot
// tell a run of n bytes from two runs adding up to n, and a read command
// still answers one byte per data byte.
//
// Every packet is full (64 bytes) except the last one of a pack() call and
// one that a command found with a single byte of room (a command needs room
// for itself and at least one data byte). A command whose data bytes have not
// all arrived by the end of a call is closed over what did arrive and
// continued, under a new command byte, in the next call.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr std::size_t kBlaster2PacketBytes = 64;

struct Blaster2Packets {
    std::vector<std::uint8_t> bytes;  // every packet, one after the other
    std::vector<std::size_t> ends;    // where each packet ends in `bytes`
};

class Blaster2Packer {
public:
    // Replaces `out` with the packets that carry `stream`.
    void pack(std::span<const std::uint8_t> stream, Blaster2Packets& out);

private:
    void push(std::uint8_t byte, Blaster2Packets& out);
    void openCommand(Blaster2Packets& out);
    void closeCommand(Blaster2Packets& out);
    void closePacket(Blaster2Packets& out);

    std::uint32_t m_owed = 0;       // data bytes of the current command still to come
    std::uint8_t m_kind = 0;        // the current command's mode and read-request bits
    std::size_t m_fill = 0;         // bytes in the packet being filled
    std::size_t m_command = 0;      // where its open command byte sits in `bytes`
    bool m_commandOpen = false;     // a command byte in this packet awaits its count
};
