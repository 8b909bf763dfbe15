// libFuzzer target: any bits as what TDO gave during the chain's IDCODE scan
// and during the IR flood. The input's bytes are the bits, least significant
// first. A chain that reads must be exactly its devices written out again,
// followed by the end mark; the plan built on it must account for every
// instruction bit.

#include "jtag_chain.h"
#include "memory_file.h"

#include <algorithm>
#include <numeric>

namespace {

ScanBits bitsOf(const std::uint8_t* data, std::size_t size) {
    ScanBits bits;
    for (std::size_t i = 0; i < size; ++i) {
        for (int b = 0; b < 8; ++b) bits.push_back(((data[i] >> b) & 1) != 0);
    }
    return bits;
}

ScanBits writtenOut(const std::vector<ChainDevice>& devices) {
    ScanBits bits;
    for (const ChainDevice& device : devices) {
        if (!device.idcode) {
            bits.push_back(false);
            continue;
        }
        for (int b = 0; b < 32; ++b) bits.push_back(((*device.idcode >> b) & 1) != 0);
    }
    bits.insert(bits.end(), 32, true);
    return bits;
}

void checkPlan(const std::vector<ChainDevice>& devices, unsigned totalIr) {
    std::string error;
    const std::optional<std::vector<unsigned>> lengths = irLengths(devices, totalIr, {}, error);
    if (!lengths) {
        require(!error.empty());
        return;
    }
    require(lengths->size() == devices.size());
    require(std::accumulate(lengths->begin(), lengths->end(), 0u) == totalIr);
    const std::optional<std::size_t> target = chooseTarget(devices, *lengths, std::nullopt, error);
    if (!target) {
        require(!error.empty());
        return;
    }
    const BypassPlan plan = bypassPlan(*lengths, *target);
    require(plan.irOnesBefore + kFpgaIrLength + plan.irOnesAfter == totalIr);
    require(irScan(plan, 0x00E, kFpgaIrLength).size() == totalIr);
    // A scan of zeros and a closing 1 always gets through, clock count unchanged.
    const ScanBits scan = scanBitsOf(std::vector<std::uint8_t>{0, 0, 0, 0}, true);
    const std::optional<ScanBits> sent = drScan(plan, scan, error);
    require(sent && sent->size() == scan.size() && sent->back());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ScanBits tdo = bitsOf(data, size);

    const ChainRead read = readChain(tdo);
    if (read.status == ChainReadStatus::Ok) {
        require(!read.devices.empty() && read.devices.size() <= kMaxChainDevices);
        const ScanBits again = writtenOut(read.devices);
        require(again.size() <= tdo.size() && std::equal(again.begin(), again.end(), tdo.begin()));
    } else {
        require(read.devices.empty() && !chainReadMessage(read.status).empty());
    }

    std::string error;
    const std::optional<unsigned> total = totalIrLength(tdo, error);
    if (total) {
        const auto firstOne = tdo.begin() + *total;
        require(std::none_of(tdo.begin(), firstOne, [](bool bit) { return bit; }));
        require(std::all_of(firstOne, tdo.end(), [](bool bit) { return bit; }) && firstOne != tdo.end());
    } else {
        require(!error.empty());
    }

    // The IR total is taken from the input's size, so every split is reached.
    if (read.status == ChainReadStatus::Ok) checkPlan(read.devices, static_cast<unsigned>(size % 512));
    return 0;
}
