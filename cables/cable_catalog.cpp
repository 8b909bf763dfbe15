#include "cable_catalog.h"

#include "cable_finder.h"

std::vector<CableListing> listCables(const std::string& cableOption, std::string& failureDetail) {
    std::string error;
    const std::optional<CableRequest> request = parseCableRequest(cableOption, error);
    // A malformed or simulated choice still lists the cables; it picks none.
    const CableRequest asked = request.value_or(CableRequest{CableFamily::Sim, {}, {}, {}});
    const std::vector<FoundCable> cables = findCables(asked, failureDetail);
    const std::optional<std::size_t> picked = pickCable(cables, asked);
    std::vector<CableListing> listing;
    for (std::size_t i = 0; i < cables.size(); ++i) {
        const FoundCable& cable = cables[i];
        if (failureDetail.empty()) failureDetail = cable.openErrorText;
        listing.push_back({cable.kind.name, cable.product, cable.serial, cable.bus, cable.address,
                           cableValueOf(cable, cables), cable.kind.generic, picked == i});
    }
    if (!request && failureDetail.empty()) failureDetail = error;
    return listing;
}
