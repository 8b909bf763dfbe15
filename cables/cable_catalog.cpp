#include "cable_catalog.h"

#include "cable_finder.h"

namespace {

std::string firmwareNote(const CableRequest& request) {
    const FirmwareSearch search = searchBlaster2Firmware(request.blaster2Pick.firmware);
    if (search.path) return "waiting for its firmware, which an upload loads from " + *search.path;
    return "waiting for its firmware; none found: " + search.message;
}

}  // namespace

std::vector<CableListing> listCables(const std::string& cableOption, std::string& failureDetail) {
    std::string error;
    const std::optional<CableRequest> request = parseCableRequest(cableOption, error);
    // A malformed or simulated choice still lists the cables; it picks none.
    const CableRequest asked = request.value_or(CableRequest{CableFamily::Sim, {}, {}, {}, {}});
    const std::vector<FoundCable> cables = findCables(asked, failureDetail);
    const std::optional<std::size_t> picked = pickCable(cables, asked);
    std::vector<CableListing> listing;
    for (std::size_t i = 0; i < cables.size(); ++i) {
        const FoundCable& cable = cables[i];
        if (failureDetail.empty()) failureDetail = cable.openErrorText;
        listing.push_back({cable.kind.name, cable.product, cable.serial, cable.bus, cable.address,
                           cableValueOf(cable, cables), cable.kind.generic, picked == i,
                           cable.kind.needsFirmware ? firmwareNote(asked) : std::string()});
    }
    if (!request && failureDetail.empty()) failureDetail = error;
    return listing;
}
