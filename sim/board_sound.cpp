#include "board_sound.h"

#include <gme/gme.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

constexpr std::size_t kImageBytes = 65920;      // header, 64 KiB RAM, DSP registers
constexpr std::size_t kSpcFileBytes = 0x10200;  // then 64 unused bytes and 64 of hidden RAM
constexpr std::size_t kRamOffset = 0x100;
constexpr std::size_t kHiddenRamOffset = 0x101C0;
constexpr std::size_t kIplAddress = 0xFFC0;     // where the boot ROM can hide the last 64 RAM bytes
constexpr std::size_t kHiddenRamBytes = 64;
constexpr int kChunkFrames = 4096;

struct EmuDeleter {
    void operator()(Music_Emu* emu) const { gme_delete(emu); }
};
using Emu = std::unique_ptr<Music_Emu, EmuDeleter>;

}  // namespace

int BoardSound::peak() const {
    int peak = 0;
    for (const std::int16_t sample : samples) peak = std::max(peak, std::abs(static_cast<int>(sample)));
    return peak;
}

std::vector<std::uint8_t> spcFileFromImage(std::span<const std::uint8_t> image) {
    std::vector<std::uint8_t> file(kSpcFileBytes, 0);
    std::copy_n(image.begin(), std::min(image.size(), kImageBytes), file.begin());
    // The hidden RAM is what lies under the boot ROM: with the image's RAM
    // copied there, the song sees the same bytes whether the ROM shows or not.
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(kRamOffset + kIplAddress), kHiddenRamBytes,
                file.begin() + static_cast<std::ptrdiff_t>(kHiddenRamOffset));
    return file;
}

std::optional<BoardSound> renderSpcImage(std::span<const std::uint8_t> image, int seconds, std::string& error) {
    if (image.size() != kImageBytes) {
        error = "the SPC image holds " + std::to_string(image.size()) + " of " + std::to_string(kImageBytes) + " bytes";
        return std::nullopt;
    }
    const std::vector<std::uint8_t> file = spcFileFromImage(image);
    Emu emu(gme_new_emu(gme_spc_type, kBoardSoundRate));
    if (!emu) {
        error = "libgme has no memory for the emulator";
        return std::nullopt;
    }
    // Play on past the tagged length, and never skip or stop at silence:
    // the file must hold exactly the seconds asked for.
    gme_set_autoload_playback_limit(emu.get(), 0);
    gme_ignore_silence(emu.get(), 1);
    gme_err_t failure = gme_load_data(emu.get(), file.data(), static_cast<long>(file.size()));
    if (!failure) failure = gme_start_track(emu.get(), 0);
    BoardSound sound;
    const std::size_t total = static_cast<std::size_t>(seconds) * kBoardSoundRate * 2;
    sound.samples.resize(total);
    for (std::size_t done = 0; !failure && done < total;) {
        const int count = static_cast<int>(std::min<std::size_t>(2 * kChunkFrames, total - done));
        failure = gme_play(emu.get(), count, sound.samples.data() + done);
        done += static_cast<std::size_t>(count);
    }
    if (failure) {
        error = std::string("libgme: ") + failure;
        return std::nullopt;
    }
    return sound;
}

bool writeWavFile(const std::string& path, const BoardSound& sound, std::string& error) {
    SF_INFO info{};
    info.samplerate = kBoardSoundRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!out) {
        error = std::string("cannot write ") + path + ": " + sf_strerror(nullptr);
        return false;
    }
    const sf_count_t frames = static_cast<sf_count_t>(sound.samples.size() / 2);
    const sf_count_t written = sf_writef_short(out, sound.samples.data(), frames);
    const std::string writeError = written == frames ? "" : sf_strerror(out);
    const int closed = sf_close(out);
    if (!writeError.empty() || closed != 0) {
        error = "cannot write " + path + ": " + (writeError.empty() ? sf_error_number(closed) : writeError);
        return false;
    }
    return true;
}

std::string wavPathProblem(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (path.empty()) return "no file name";
    if (fs::is_directory(path, ec)) return "'" + path + "' is a folder";
    const fs::path parent = fs::path(path).parent_path();
    const fs::path folder = parent.empty() ? fs::path(".") : parent;
    if (!fs::is_directory(folder, ec)) return "no folder '" + folder.string() + "'";
    if (::access(folder.c_str(), W_OK) != 0) return "cannot write into '" + folder.string() + "': " + std::strerror(errno);
    if (fs::exists(path, ec) && ::access(path.c_str(), W_OK) != 0) {
        return "cannot write '" + path + "': " + std::strerror(errno);
    }
    return {};
}
