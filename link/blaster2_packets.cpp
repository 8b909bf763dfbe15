#include "blaster2_packets.h"

#include "blaster_decoder.h"

void Blaster2Packer::push(std::uint8_t byte, Blaster2Packets& out) {
    out.bytes.push_back(byte);
    ++m_fill;
}

void Blaster2Packer::openCommand(Blaster2Packets& out) {
    m_command = out.bytes.size();
    m_commandOpen = true;
    push(m_kind, out);
}

// Writes the count of the data bytes that made it into this packet.
void Blaster2Packer::closeCommand(Blaster2Packets& out) {
    if (!m_commandOpen) return;
    m_commandOpen = false;
    const std::size_t carried = out.bytes.size() - m_command - 1;
    if (carried == 0) {  // the data starts in a later call: the command goes with it
        out.bytes.pop_back();
        --m_fill;
        return;
    }
    out.bytes[m_command] = static_cast<std::uint8_t>(m_kind | carried);
}

void Blaster2Packer::closePacket(Blaster2Packets& out) {
    closeCommand(out);
    if (m_fill == 0) return;
    out.ends.push_back(out.bytes.size());
    m_fill = 0;
}

void Blaster2Packer::pack(std::span<const std::uint8_t> stream, Blaster2Packets& out) {
    out.bytes.clear();
    out.ends.clear();
    out.bytes.reserve(stream.size() + stream.size() / 32 + 2);
    for (const std::uint8_t byte : stream) {
        if (m_owed > 0) {
            if (m_fill == kBlaster2PacketBytes) closePacket(out);
            if (!m_commandOpen) openCommand(out);
            push(byte, out);
            if (--m_owed == 0) closeCommand(out);
            continue;
        }
        const std::uint32_t count = byte & blaster::kCountMask;
        if ((byte & blaster::kShiftMode) != 0 && count > 0) {
            if (kBlaster2PacketBytes - m_fill < 2) closePacket(out);
            m_kind = static_cast<std::uint8_t>(byte & ~blaster::kCountMask);
            m_owed = count;
            openCommand(out);
            continue;
        }
        // A bit-bang byte (or a command with no data, kept as sent).
        if (m_fill == kBlaster2PacketBytes) closePacket(out);
        push(byte, out);
    }
    closePacket(out);
}
