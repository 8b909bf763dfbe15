/*
 * Lays MPSSE translation over a backend that carries raw bytes. open() opens the wire session,
 * sends the set-up bytes built from the stored Setup in one write, and only then wraps the wire in
 * an MpsseSession whose translator starts from that same Setup. Each session write() makes one
 * wire write of the translation and queues the answers its written read commands will bring.
 * read() asks the wire only for the bytes those queued answers need.
 */
#include "mpsse_backend.h"

#include "mpsse_translator.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

class MpsseSession : public CableSession {
public:
    MpsseSession(std::unique_ptr<CableSession> wire, const mpsse::Setup& setup)
        : m_wire(std::move(wire)), m_translator(setup) {}

    // Returns how many of `bytes` had their whole translation taken, so a
    // short wire write shows as a short count.
    std::size_t write(std::span<const std::uint8_t> bytes) override {
        const std::span<const std::uint8_t> commands = m_translator.translate(bytes);
        // An empty translation skips the wire; blasterBytesTaken(0) then reports the whole write,
        // because 0 already covers an empty output.
        const std::size_t taken = commands.empty() ? 0 : m_wire->write(commands);
        // Only read commands that went out in full are queued, so what read() later asks for
        // matches what the cable was sent.
        for (const MpsseAnswer& answer : m_translator.answersSent(taken)) m_answers.expect(answer.form, answer.count);
        return m_translator.blasterBytesTaken(taken);
    }

    // Reads the MPSSE answers the next blaster answers need and converts
    // them; what a short read leaves of an answer waits for the next call.
    std::size_t read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) override {
        const std::size_t wanted = std::min(into.size(), m_answers.owed());
        // With nothing owed this returns 0 without touching the wire, whatever the timeout.
        if (wanted == 0) return 0;
        m_wireAnswers.resize(m_answers.wireBytesFor(wanted));
        const std::size_t got = m_wire->read(m_wireAnswers, timeout);
        return m_answers.convert(std::span<const std::uint8_t>(m_wireAnswers).first(got), into);
    }

    std::string notice() const override { return m_wire->notice(); }

private:
    std::unique_ptr<CableSession> m_wire;
    MpsseTranslator m_translator;
    AnswerQueue m_answers;
    std::vector<std::uint8_t> m_wireAnswers;
};

class MpsseBackend : public CableBackend {
public:
    MpsseBackend(std::shared_ptr<CableBackend> wire, mpsse::Setup setup) : m_wire(std::move(wire)), m_setup(setup) {}

    std::unique_ptr<CableSession> open(std::string_view description, std::string& failureDetail) override {
        std::unique_ptr<CableSession> wire = m_wire->open(description, failureDetail);
        if (!wire) return nullptr;
        const std::vector<std::uint8_t> setup = mpsse::setupBytes(m_setup);
        // A short set-up write fails the open, and the wire session is dropped with the local
        // pointer.
        if (wire->write(setup) != setup.size()) {
            failureDetail = "the cable did not take its set-up commands";
            return nullptr;
        }
        return std::make_unique<MpsseSession>(std::move(wire), m_setup);
    }

private:
    std::shared_ptr<CableBackend> m_wire;
    mpsse::Setup m_setup;
};

}  // namespace

std::shared_ptr<CableBackend> makeMpsseBackend(std::shared_ptr<CableBackend> wire, mpsse::Setup setup) {
    return std::make_shared<MpsseBackend>(std::move(wire), setup);
}
