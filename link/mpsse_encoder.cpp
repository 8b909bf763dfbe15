/*
 * Turns clocks into MPSSE commands in m_out while holding two pending pieces: a group of single
 * clocks, and an open byte run whose length header is patched when it closes. A call that adds
 * another kind of command first writes whatever is pending, so commands keep clock order. Each
 * written command pushes a checkpoint, and each read command pushes an answer entry holding its
 * output end. m_pinTms follows the TMS level the written commands leave; it decides between 0x4B
 * and 0x1B and whether a byte run must move the pin first.
 */
#include "mpsse_encoder.h"

#include "mpsse.h"

#include <algorithm>

namespace {

constexpr int kMaxTdiBits = 8;  // one 0x1B command carries at most one byte

}  // namespace

void MpsseEncoder::clock(bool tms, bool tdi, std::uint64_t sourceEnd) {
    // Single clocks must follow any open run's bytes on the wire.
    closeRun();
    BitGroup& g = m_group;
    if (g.size > 0) {
        // 0x4B holds a single TDI in bit 7, so the group stays 0x4B-able only while TDI matches
        // its first clock; 0x1B needs every TMS at the pin level.
        const bool asTms = g.asTms && tdi == g.firstTdi && g.size < mpsse::kMaxTmsBits;
        const bool asTdi = g.asTdi && tms == m_pinTms && g.size < kMaxTdiBits;
        if (asTms || asTdi) {
            g.tmsBits = static_cast<std::uint8_t>(g.tmsBits | (tms ? 1u << g.size : 0u));
            g.tdiBits = static_cast<std::uint8_t>(g.tdiBits | (tdi ? 1u << g.size : 0u));
            ++g.size;
            g.lastTms = tms;
            g.asTms = asTms;
            g.asTdi = asTdi;
            g.sourceEnd = sourceEnd;
            return;
        }
        // Neither command can take this clock, so the group is written and a new one starts from
        // it.
        writeGroup();
    }
    g.size = 1;
    g.tmsBits = tms ? 1 : 0;
    g.tdiBits = tdi ? 1 : 0;
    g.firstTdi = tdi;
    g.lastTms = tms;
    g.asTms = true;
    // m_pinTms already reflects any group just written, so the new group is compared with the
    // level that group left.
    g.asTdi = tms == m_pinTms;
    g.sourceEnd = sourceEnd;
}

void MpsseEncoder::byteRun(std::span<const std::uint8_t> bytes, bool tms, Source source) {
    if (bytes.empty()) return;
    if (pinTms() != tms) {
        // The pin must move first: the first byte goes out clock by clock,
        // its first clock taking TMS to the level the rest holds.
        const std::uint8_t first = bytes.front();
        // Example: start 10 and stride 2 give firstEnd 12; the first seven clocks claim only 10,
        // so a cut before bit 7 takes none of the byte.
        const std::uint64_t firstEnd = source.start + source.stride;
        for (int bit = 0; bit < 8; ++bit) clock(tms, ((first >> bit) & 1) != 0, bit == 7 ? firstEnd : source.start);
        bytes = bytes.subspan(1);
        source.start = firstEnd;
        if (bytes.empty()) return;
    }
    // The pin now equals `tms`, so a 0x19 run holds it correctly once the pending clocks are
    // written ahead of it.
    if (m_group.size > 0) writeGroup();
    appendRun(bytes, source, mpsse::kBytesOut);
}

void MpsseEncoder::clockRead(bool tms, bool tdi, std::uint64_t sourceEnd) {
    flush();
    if (tms == m_pinTms) {
        m_out.insert(m_out.end(), {mpsse::kBitsOutIn, 0, static_cast<std::uint8_t>(tdi ? 1 : 0)});
    } else {
        m_out.insert(m_out.end(), {mpsse::kTmsOutIn, 0, static_cast<std::uint8_t>((tms ? 1 : 0) | (tdi ? 0x80 : 0))});
        m_pinTms = tms;
    }
    checkpoint(sourceEnd);
    answer(AnswerForm::TopBit, 1);
}

void MpsseEncoder::byteRunRead(std::span<const std::uint8_t> bytes, bool tms, Source source) {
    if (bytes.empty()) return;
    if (pinTms() != tms) {
        // The first clock moves the pin and is read alone; the first byte's
        // other seven bits are read together.
        flush();
        const std::uint8_t first = bytes.front();
        // Example: first 0xA5 sends 0x6B with TDI bit 1 set, then 0x3B with length 6 (seven bits)
        // and data 0x52.
        m_out.insert(m_out.end(), {mpsse::kTmsOutIn, 0, static_cast<std::uint8_t>((tms ? 1 : 0) | ((first & 1) != 0 ? 0x80 : 0)),
                                   mpsse::kBitsOutIn, 6, static_cast<std::uint8_t>(first >> 1)});
        m_pinTms = tms;
        source.start += source.stride;
        checkpoint(source.start);
        // Both commands share one answer and one checkpoint, so cutting between them claims
        // nothing of the byte.
        answer(AnswerForm::Joined, 1);
        bytes = bytes.subspan(1);
        if (bytes.empty()) return;
    }
    if (m_group.size > 0) writeGroup();
    appendRun(bytes, source, mpsse::kBytesOutIn);
}

void MpsseEncoder::readPins(std::uint64_t sourceEnd) {
    flush();
    m_out.push_back(mpsse::kReadLowByte);
    checkpoint(sourceEnd);
    answer(AnswerForm::PinTdo, 1);
}

void MpsseEncoder::sendImmediate() {
    flush();
    m_out.push_back(mpsse::kSendImmediate);
}

void MpsseEncoder::appendRun(std::span<const std::uint8_t> bytes, Source source, std::uint8_t opcode) {
    // One command carries one opcode, so a run of the other kind is closed; a run of the same kind
    // keeps growing across calls.
    if (m_runOpen && m_runOpcode != opcode) closeRun();
    while (!bytes.empty()) {
        if (!m_runOpen) openRun(opcode);
        // Example: 70000 bytes become a 65536-byte command, which closes, and a 4464-byte one left
        // open.
        const std::size_t take = std::min(mpsse::kMaxBytesPerCommand - m_runBytes, bytes.size());
        m_out.insert(m_out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        m_runBytes += take;
        source.start += take * source.stride;
        m_runSourceEnd = source.start;
        bytes = bytes.subspan(take);
        if (m_runBytes == mpsse::kMaxBytesPerCommand) closeRun();
    }
}

void MpsseEncoder::flush() {
    closeRun();
    if (m_group.size > 0) writeGroup();
}

void MpsseEncoder::setLowPins(std::uint8_t value, std::uint8_t direction, std::uint64_t sourceEnd) {
    flush();
    m_out.insert(m_out.end(), {mpsse::kSetLowByte, value, direction});
    m_pinTms = (value & mpsse::kPinTms) != 0;
    checkpoint(sourceEnd);
}

void MpsseEncoder::clearOutput() {
    flush();
    // translate() ends with flush(), so only already-returned commands are cleared; m_pinTms
    // carries over.
    m_out.clear();
    m_checkpoints.clear();
    m_answers.clear();
}

void MpsseEncoder::writeGroup() {
    const BitGroup& g = m_group;
    const auto length = static_cast<std::uint8_t>(g.size - 1);
    if (g.asTms) {
        // When both forms fit, 0x4B is chosen.
        m_out.insert(m_out.end(), {mpsse::kTmsOut, length, static_cast<std::uint8_t>(g.tmsBits | (g.firstTdi ? 0x80 : 0))});
    } else {
        m_out.insert(m_out.end(), {mpsse::kBitsOut, length, g.tdiBits});
    }
    m_pinTms = g.lastTms;
    checkpoint(g.sourceEnd);
    m_group = BitGroup{};
}

void MpsseEncoder::openRun(std::uint8_t opcode) {
    m_runHeader = m_out.size();
    m_runOpcode = opcode;
    m_out.insert(m_out.end(), {opcode, 0, 0});
    m_runBytes = 0;
    m_runOpen = true;
}

void MpsseEncoder::closeRun() {
    if (!m_runOpen) return;
    // The length field is the byte count minus one, little-endian; 65536 bytes give 0xFFFF.
    // openRun is followed by at least one byte, so the count is never 0.
    const std::size_t length = m_runBytes - 1;
    m_out[m_runHeader + 1] = static_cast<std::uint8_t>(length & 0xFF);
    m_out[m_runHeader + 2] = static_cast<std::uint8_t>(length >> 8);
    m_runOpen = false;
    checkpoint(m_runSourceEnd);
    // Only 0x39 runs bring answers, one byte per data byte.
    if (m_runOpcode == mpsse::kBytesOutIn) answer(AnswerForm::Bytes, m_runBytes);
}
