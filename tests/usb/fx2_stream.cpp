/*
 * Replays a bulk OUT stream the way the cable's firmware handles it: transfer feeds the board the
 * classic byte protocol, cutting it at each 0x5F command byte to queue the board's replies, which
 * read then drains front first. m_owed carries a byte-shift's unread data from one transfer into
 * the next.
 */
#include "fx2_stream.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::uint8_t kCopyTdoBuffer = 0x5F;
constexpr std::size_t kPacketBytes = 64;

}  // namespace

void Fx2Stream::transfer(std::span<const std::uint8_t> bytes) {
    std::size_t start = 0;  // first byte not yet given to the board
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const std::uint8_t byte = bytes[at];
        if (m_owed > 0) {
            --m_owed;
            continue;
        }
        if (byte == kCopyTdoBuffer) {
            m_board.feed(bytes.subspan(start, at - start));
            copyAnswers();
            start = at + 1;
        } else if ((byte & 0x80) != 0) {
            m_owed = byte & 0x3F;
            // The packet offset plus the data still owed reaching 64 means the data runs past the
            // packet: a shift at offset 60 owing 4 puts its last byte at offset 64, in the next
            // packet.
            m_counted = at % kPacketBytes + m_owed >= kPacketBytes;
            if (m_counted) ++m_across;
        }
    }
    m_board.feed(bytes.subspan(start));
    // The rest of the data comes in the next transfer, hence another packet.
    if (m_owed > 0 && !m_counted) {
        ++m_across;
        m_counted = true;
    }
}

void Fx2Stream::copyAnswers() {
    ++m_copies;
    std::vector<std::uint8_t> answers(m_board.pendingReplies());
    answers.resize(m_board.takeReplies(answers));
    m_copied.insert(m_copied.end(), answers.begin(), answers.end());
}

std::size_t Fx2Stream::read(std::span<std::uint8_t> into) {
    const std::size_t count = std::min(into.size(), m_copied.size());
    std::copy_n(m_copied.begin(), count, into.begin());
    m_copied.erase(m_copied.begin(), m_copied.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
}
