#pragma once
// Finds the cables on the bus that Travik knows (or that a --cable value
// names by its ids) and picks the one a --cable value means. The listing,
// the probe and the open all go through here, so they always agree.

#include "cable_kinds.h"
#include "cable_request.h"

#include <optional>
#include <string>
#include <vector>

struct FoundCable {
    CableKind kind;
    int bus = 0;
    int address = 0;
    std::string product;
    std::string serial;
    std::string openErrorText;  // why its strings could not be read; empty when they were
};

// The cables present, in bus order. Sets `failureDetail` when the bus could
// not be listed.
std::vector<FoundCable> findCables(const CableRequest& request, std::string& failureDetail);

// The index of the cable `request` opens among `cables`, if any.
std::optional<std::size_t> pickCable(const std::vector<FoundCable>& cables, const CableRequest& request);

// Why `request` picks nothing among `cables`, in plain words.
std::string explainNoPick(const std::vector<FoundCable>& cables, const CableRequest& request);

// The --cable value that picks exactly `cable` among `cables`.
std::string cableValueOf(const FoundCable& cable, const std::vector<FoundCable>& cables);
