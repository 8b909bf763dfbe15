// libFuzzer target: any bytes as a file through the SPC reader, its summary
// and the CR LF conversion.

#include "memory_file.h"
#include "spc_file.h"
#include "summary.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Found with memchr: a traced loop over every byte would slow the run.
void requireCrLf(const std::string& text) {
    for (const char* lf = static_cast<const char*>(std::memchr(text.data(), '\n', text.size())); lf;
         lf = static_cast<const char*>(std::memchr(lf + 1, '\n', text.size() - (lf + 1 - text.data())))) {
        require(lf > text.data() && lf[-1] == '\r');
    }
}

// The conversion is given tag-sized texts; a longer prefix adds nothing.
constexpr std::size_t kRawTextLimit = 1024;

template <std::size_t N>
void requireTerminated(const char (&field)[N]) {
    require(std::memchr(field, 0, N) != nullptr);
}

bool hasSignature(std::span<const std::uint8_t> bytes) {
    static constexpr char kSignature[] = "SNES-SPC700";
    return bytes.size() >= 11 && std::equal(kSignature, kSignature + 11, bytes.begin());
}

// A loaded image holds the file's bytes, and zeros where the file runs short.
void requireImage(const SpcFile& spc, std::span<const std::uint8_t> bytes) {
    const auto byteAt = [&](std::size_t offset) -> std::uint8_t {
        return offset < bytes.size() ? bytes[offset] : 0;
    };
    for (std::size_t offset : {std::size_t{0}, std::size_t{0x1234}, SpcFile::kRamSize - 1}) {
        require(spc.ram[offset] == byteAt(0x100 + offset));
    }
    for (std::size_t offset : {std::size_t{0}, SpcFile::kDspSize - 1}) {
        require(spc.dspRegs[offset] == byteAt(0x10100 + offset));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file;
    const std::span<const std::uint8_t> bytes(data, size);

    SpcFile spc;
    const int result = spc.Load(file.fill(bytes));
    require(result == (hasSignature(bytes) ? 0 : -2));
    if (result == 0) {
        require(spc.loaded == 1 && spc.ram && spc.dspRegs);
        requireTerminated(spc.songTitle);
        requireTerminated(spc.gameTitle);
        requireTerminated(spc.dumperName);
        requireTerminated(spc.comment);
        requireTerminated(spc.artist);
        requireTerminated(spc.dumpDate);
        requireImage(spc, bytes);
        std::string text;
        spc.BuildSummary(text);
        require(std::count(text.begin(), text.end(), '\n') >= 4);
        ConvertLfToCrLf(text);
        requireCrLf(text);
    }

    // The conversion on raw text: CR LF everywhere, and a second pass changes
    // nothing.
    std::string raw(reinterpret_cast<const char*>(data), std::min(size, kRawTextLimit));
    ConvertLfToCrLf(raw);
    requireCrLf(raw);
    std::string twice = raw;
    ConvertLfToCrLf(twice);
    require(twice == raw);
    return 0;
}
