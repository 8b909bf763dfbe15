/*
 * Feeds each write's USB-Blaster bytes through the decoder into the encoder, then maps a wire
 * write's byte count back to the blaster bytes and read commands it fully carried, using the
 * encoder's checkpoints and answer entries.
 */
#include "mpsse_translator.h"

#include <algorithm>

std::span<const std::uint8_t> MpsseTranslator::translate(std::span<const std::uint8_t> blaster) {
    m_encoder.clearOutput();
    m_writeStart = m_decoder.offset();
    m_writeSize = blaster.size();
    m_decoder.feed(blaster);
    if (!m_sink.outputEnable && !m_sink.released) m_sink.releasePins(m_decoder.offset());
    m_encoder.flush();
    if (!m_encoder.answers().empty()) m_encoder.sendImmediate();
    return m_encoder.output();
}

std::size_t MpsseTranslator::blasterBytesTaken(std::size_t taken) const {
    // Example: m_writeStart 100 and a last whole checkpoint with sourceEnd 103 give 3.
    if (taken >= m_encoder.output().size()) return m_writeSize;
    const auto& points = m_encoder.checkpoints();
    // The last command that ends within what was taken.
    const auto after = std::upper_bound(points.begin(), points.end(), taken,
                                        [](std::size_t value, const MpsseEncoder::Checkpoint& p) { return value < p.outputEnd; });
    if (after == points.begin()) return 0;
    const std::uint64_t end = std::prev(after)->sourceEnd;
    // A checkpoint from a command whose source began in an earlier write can end at or before
    // m_writeStart, giving 0.
    return end > m_writeStart ? static_cast<std::size_t>(end - m_writeStart) : 0;
}

std::span<const MpsseAnswer> MpsseTranslator::answersSent(std::size_t taken) const {
    const auto& answers = m_encoder.answers();
    const auto end = std::find_if(answers.begin(), answers.end(), [taken](const MpsseAnswer& a) { return a.outputEnd > taken; });
    return {answers.begin(), end};
}
