/*
 * Converts MPSSE answer bytes into USB-Blaster answer bytes in the order the reads were queued.
 * expect is called for each read command as it is translated; wireBytesFor tells how many MPSSE
 * bytes to read for a number of blaster bytes, and convert consumes them. convert may stop between
 * the two bytes of a Joined answer, keeping the first one's bit for the next call. m_owed counts
 * the blaster bytes still expected over all entries.
 */
#include "mpsse_answers.h"

#include <algorithm>

namespace {

std::size_t wireBytesPerAnswer(AnswerForm form) { return form == AnswerForm::Joined ? 2 : 1; }

std::uint8_t toBlaster(AnswerForm form, std::uint8_t wire) {
    switch (form) {
    case AnswerForm::Bytes: return wire;
    // TopBit moves TDO from bit 7 to bit 0; PinTdo takes bit 2, the TDO pin on ADBUS. Joined is
    // built in convert.
    case AnswerForm::TopBit: return static_cast<std::uint8_t>(wire >> 7);
    case AnswerForm::PinTdo: return static_cast<std::uint8_t>((wire >> 2) & 1);
    case AnswerForm::Joined: break;
    }
    return wire;
}

}  // namespace

void AnswerQueue::expect(AnswerForm form, std::uint32_t count) {
    if (count == 0) return;
    m_owed += count;
    // Byte reads in a row read back as one run.
    if (form == AnswerForm::Bytes && !m_entries.empty() && m_entries.back().form == AnswerForm::Bytes) {
        m_entries.back().count += count;
        return;
    }
    m_entries.push_back({form, count});
}

std::size_t AnswerQueue::wireBytesFor(std::size_t blasterBytes) const {
    std::size_t wire = 0;
    for (const Entry& entry : m_entries) {
        if (blasterBytes == 0) break;
        const std::size_t take = std::min<std::size_t>(entry.count, blasterBytes);
        wire += take * wireBytesPerAnswer(entry.form);
        blasterBytes -= take;
    }
    // The first byte of a Joined pair that already arrived is not counted again. Example: entries
    // Joined×1 and Bytes×3, with 2 blaster bytes wanted, need 2 + 1 = 3 wire bytes, or 2 once the
    // first half has arrived.
    return m_halfJoined && wire > 0 ? wire - 1 : wire;
}

std::size_t AnswerQueue::convert(std::span<const std::uint8_t> wire, std::span<std::uint8_t> into) {
    std::size_t made = 0;
    std::size_t used = 0;
    while (used < wire.size() && !m_entries.empty()) {
        Entry& entry = m_entries.front();
        if (entry.form == AnswerForm::Bytes) {
            const std::size_t take = std::min<std::size_t>(entry.count, wire.size() - used);
            std::copy_n(wire.begin() + static_cast<std::ptrdiff_t>(used), take,
                        into.begin() + static_cast<std::ptrdiff_t>(made));
            used += take;
            made += take;
            entry.count -= static_cast<std::uint32_t>(take);
        } else if (entry.form == AnswerForm::Joined && !m_halfJoined) {
            // The first wire byte of a Joined answer carries the lone TMS-clock bit in bit 7; it
            // is kept until the second byte arrives, so no blaster byte is written yet.
            m_firstBit = static_cast<std::uint8_t>(wire[used++] >> 7);
            m_halfJoined = true;
            continue;
        } else {
            const std::uint8_t byte = wire[used++];
            // The second byte supplies bits 1..7 and the kept bit fills bit 0.
            into[made++] = entry.form == AnswerForm::Joined ? static_cast<std::uint8_t>((byte & 0xFE) | m_firstBit)
                                                            : toBlaster(entry.form, byte);
            m_halfJoined = false;
            --entry.count;
        }
        if (entry.count == 0) m_entries.pop_front();
    }
    // Wire bytes past the last queued answer are left unused.
    m_owed -= made;
    return made;
}
