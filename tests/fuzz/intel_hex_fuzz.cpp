// libFuzzer target: any bytes as a firmware file for the USB-Blaster II,
// read through a file as the loader reads it. An image that is accepted
// must lie in the FX2's RAM, in address order, each run of bytes in one
// section; its load requests must start and stop the CPU and carry exactly
// the sections' bytes in chunks the control endpoint takes.

#include "fx2_loader.h"
#include "intel_hex.h"
#include "memory_file.h"

namespace {

void checkSections(const std::vector<HexSection>& sections) {
    require(!sections.empty());
    std::size_t total = 0;
    std::uint32_t nextFree = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const HexSection& section = sections[i];
        require(!section.bytes.empty());
        // Apart from the one before: touching sections would have been merged.
        require(i == 0 || section.address > nextFree);
        const std::uint32_t end = section.address + static_cast<std::uint32_t>(section.bytes.size());
        require(inFx2Ram(section.address) && inFx2Ram(end - 1));
        for (std::uint32_t address = section.address; address < end; ++address) require(inFx2Ram(address));
        nextFree = end;
        total += section.bytes.size();
    }
    require(total <= kMaxFx2ImageBytes);
}

void checkRequests(const std::vector<HexSection>& sections) {
    const std::vector<Fx2Request> requests = fx2LoadSequence(sections);
    require(requests.size() >= 3);
    require(requests.front().value == kFx2Cpucs && requests.front().data == std::vector<std::uint8_t>{1});
    require(requests.back().value == kFx2Cpucs && requests.back().data == std::vector<std::uint8_t>{0});
    std::size_t at = 1;
    for (const HexSection& section : sections) {
        std::vector<std::uint8_t> carried;
        while (carried.size() < section.bytes.size()) {
            require(at + 1 < requests.size());
            const Fx2Request& request = requests[at++];
            require(request.requestType == 0x40 && request.request == 0xA0 && request.index == 0);
            require(!request.data.empty() && request.data.size() <= 64);
            require(request.value == section.address + carried.size());
            carried.insert(carried.end(), request.data.begin(), request.data.end());
        }
        require(carried == section.bytes);
    }
    require(at + 1 == requests.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file;
    std::string error;
    const auto sections = readIntelHexFile(file.fill({data, size}), error);
    if (!sections) {
        require(!error.empty());
        return 0;
    }
    checkSections(*sections);
    checkRequests(*sections);
    return 0;
}
