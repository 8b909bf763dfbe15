#include "mpsse_backend.h"

#include "mpsse_translator.h"

#include <utility>

namespace {

class MpsseSession : public CableSession {
public:
    MpsseSession(std::unique_ptr<CableSession> wire, const mpsse::Setup& setup)
        : m_wire(std::move(wire)), m_translator(setup) {}

    // Returns how many of `bytes` had their whole translation taken, so a
    // short wire write shows as a short count.
    std::size_t write(std::span<const std::uint8_t> bytes) override {
        const std::span<const std::uint8_t> commands = m_translator.translate(bytes);
        const std::size_t taken = commands.empty() ? 0 : m_wire->write(commands);
        return m_translator.blasterBytesTaken(taken);
    }

    std::string notice() const override { return m_wire->notice(); }

private:
    std::unique_ptr<CableSession> m_wire;
    MpsseTranslator m_translator;
};

class MpsseBackend : public CableBackend {
public:
    MpsseBackend(std::shared_ptr<CableBackend> wire, mpsse::Setup setup) : m_wire(std::move(wire)), m_setup(setup) {}

    std::unique_ptr<CableSession> open(std::string_view description, std::string& failureDetail) override {
        std::unique_ptr<CableSession> wire = m_wire->open(description, failureDetail);
        if (!wire) return nullptr;
        const std::vector<std::uint8_t> setup = mpsse::setupBytes(m_setup);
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
