// Placeholder until the MPSSE translator lands: every open fails plainly, so
// nothing ever reaches an MPSSE cable untranslated.
#include "mpsse_backend.h"

namespace {
class PendingBackend final : public CableBackend {
public:
    std::unique_ptr<CableSession> open(std::string_view, std::string& failureDetail) override {
        failureDetail = "MPSSE translation is not built into this version";
        return nullptr;
    }
};
}  // namespace

std::shared_ptr<CableBackend> makeMpsseBackend(std::shared_ptr<CableBackend>, mpsse::Setup) {
    return std::make_shared<PendingBackend>();
}
