// libFuzzer target: any bytes as a capture file through its reader. A file
// that reads back must be exactly its records written out again; one that
// does not must not be a whole series of records.

#include "capture_cable.h"
#include "memory_file.h"

#include <string>

namespace {

std::uint32_t countAt(std::span<const std::uint8_t> bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// A series of whole records, each a 4-byte count and that many bytes.
bool wholeRecords(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        if (bytes.size() < 4 || countAt(bytes) > bytes.size() - 4) return false;
        bytes = bytes.subspan(4 + countAt(bytes));
    }
    return true;
}

std::vector<std::uint8_t> writtenOut(const CaptureRecords& records) {
    std::vector<std::uint8_t> bytes;
    for (const std::vector<std::uint8_t>& record : records) {
        const std::uint32_t count = static_cast<std::uint32_t>(record.size());
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(count >> shift));
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file;
    const std::span<const std::uint8_t> bytes(data, size);
    std::string error;
    const std::optional<CaptureRecords> records = readCaptureFile(file.fill(bytes), error);
    require(records.has_value() == wholeRecords(bytes));
    if (records) {
        require(std::ranges::equal(writtenOut(*records), bytes));
    } else {
        require(!error.empty());
    }
    return 0;
}
