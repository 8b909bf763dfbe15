#include "chain_backend.h"

#include "chain_rewriter.h"

#include <utility>

namespace {

class ChainSession : public CableSession {
public:
    ChainSession(std::unique_ptr<CableSession> inner, const BypassPlan& plan)
        : m_inner(std::move(inner)), m_rewriter(plan) {}

    // A short wire write counts as none of this write sent: the rewritten
    // bytes do not map one to one onto the written ones.
    std::size_t write(std::span<const std::uint8_t> bytes) override {
        const std::span<const std::uint8_t> wire = m_rewriter.rewrite(bytes);
        if (!wire.empty() && m_inner->write(wire) != wire.size()) return 0;
        return m_rewriter.taken();
    }

    std::size_t read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) override {
        return m_inner->read(into, timeout);
    }

    std::string notice() const override { return m_inner->notice(); }
    std::string writeFailureDetail() const override { return m_rewriter.refusal(); }

private:
    std::unique_ptr<CableSession> m_inner;
    ChainRewriter m_rewriter;
};

}  // namespace

std::unique_ptr<CableSession> makeChainSession(std::unique_ptr<CableSession> inner, const BypassPlan& plan) {
    return std::make_unique<ChainSession>(std::move(inner), plan);
}

ChainBackend::ChainBackend(std::shared_ptr<CableBackend> inner, std::optional<ChainOption> option,
                           std::function<ChainOption::Mode()> defaultMode)
    : m_inner(std::move(inner)), m_option(std::move(option)), m_defaultMode(std::move(defaultMode)) {}

std::unique_ptr<CableSession> ChainBackend::open(std::string_view description, std::string& failureDetail) {
    std::unique_ptr<CableSession> inner = m_inner->open(description, failureDetail);
    if (!inner) return nullptr;
    ChainOption option = m_option.value_or(ChainOption{});
    if (!m_option && m_defaultMode) option.mode = m_defaultMode();
    if (option.mode == ChainOption::Mode::Single) return inner;
    ChainLayout layout;
    const bool found = scanChain(inner.get(), option, layout, failureDetail);
    {
        const std::lock_guard lock(m_mutex);
        m_lastLayout = layout;
    }
    if (!found) return nullptr;
    return makeChainSession(std::move(inner), layout.plan);
}

std::optional<ChainLayout> ChainBackend::lastLayout() const {
    const std::lock_guard lock(m_mutex);
    return m_lastLayout;
}
