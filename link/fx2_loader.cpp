/*
 * Turns parsed firmware sections into the ordered control requests that load them. A CPUCS write
 * holds the CPU in reset, each section follows in chunks of at most kFx2MaxLoadChunk bytes, and a
 * final CPUCS write lets it run.
 */
#include "fx2_loader.h"

#include <algorithm>

namespace {

Fx2Request write(std::uint16_t address, std::vector<std::uint8_t> data) {
    Fx2Request request;
    request.value = address;
    request.data = std::move(data);
    return request;
}

}  // namespace

std::vector<Fx2Request> fx2LoadSequence(const std::vector<HexSection>& sections) {
    std::vector<Fx2Request> requests;
    requests.push_back(write(kFx2Cpucs, {kCpucsHoldInReset}));
    for (const HexSection& section : sections) {
        for (std::size_t offset = 0; offset < section.bytes.size(); offset += kFx2MaxLoadChunk) {
            const std::size_t size = std::min(kFx2MaxLoadChunk, section.bytes.size() - offset);
            const auto first = section.bytes.begin() + static_cast<std::ptrdiff_t>(offset);
            // Each chunk's target address is the section start plus its offset; a 150-byte section
            // at 0x0000 gives writes at 0x0000 (64 bytes), 0x0040 (64) and 0x0080 (22).
            requests.push_back(write(static_cast<std::uint16_t>(section.address + offset),
                                     {first, first + static_cast<std::ptrdiff_t>(size)}));
        }
    }
    requests.push_back(write(kFx2Cpucs, {kCpucsRun}));
    return requests;
}
