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

std::vector<std::uint8_t> spcFileFromImage(std::span<const std::uint8_t> image) {
    std::vector<std::uint8_t> file(kSpcFileBytes, 0);
    std::copy_n(image.begin(), std::min(image.size(), kImageBytes), file.begin());
    // The hidden RAM is what lies under the boot ROM: with the image's RAM
    // copied there, the song sees the same bytes whether the ROM shows or not.
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(kRamOffset + kIplAddress), kHiddenRamBytes,
                file.begin() + static_cast<std::ptrdiff_t>(kHiddenRamOffset));
    return file;
}

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using WavFile = std::unique_ptr<SNDFILE, SndfileCloser>;

// An emulator with the image loaded and its track started; null with `error`.
Emu startImage(std::span<const std::uint8_t> image, std::string& error) {
    if (image.size() != kImageBytes) {
        error = "the SPC image holds " + std::to_string(image.size()) + " of " + std::to_string(kImageBytes) + " bytes";
        return nullptr;
    }
    const std::vector<std::uint8_t> file = spcFileFromImage(image);
    Emu emu(gme_new_emu(gme_spc_type, kBoardSoundRate));
    if (!emu) {
        error = "libgme has no memory for the emulator";
        return nullptr;
    }
    // Play on past the tagged length, and never skip or stop at silence:
    // the file must hold exactly the seconds asked for.
    gme_set_autoload_playback_limit(emu.get(), 0);
    gme_ignore_silence(emu.get(), 1);
    gme_err_t failure = gme_load_data(emu.get(), file.data(), static_cast<long>(file.size()));
    if (!failure) failure = gme_start_track(emu.get(), 0);
    if (failure) {
        error = std::string("libgme: ") + failure;
        return nullptr;
    }
    return emu;
}

WavFile createWav(const std::string& path, std::string& error) {
    SF_INFO info{};
    info.samplerate = kBoardSoundRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    WavFile out(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!out) error = "cannot write " + path + ": " + sf_strerror(nullptr);
    return out;
}

// Emulates and writes a piece at a time, so that an hour needs no more
// memory than a second.
bool renderInto(Music_Emu* emu, SNDFILE* out, int seconds, BoardSound& sound, std::string& error) {
    std::vector<std::int16_t> piece(2 * kChunkFrames);
    const std::int64_t total = std::int64_t{seconds} * kBoardSoundRate;
    while (sound.frames < total) {
        const int frames = static_cast<int>(std::min<std::int64_t>(kChunkFrames, total - sound.frames));
        if (const gme_err_t failure = gme_play(emu, 2 * frames, piece.data())) {
            error = std::string("libgme: ") + failure;
            return false;
        }
        for (int i = 0; i < 2 * frames; ++i) sound.peak = std::max(sound.peak, std::abs(static_cast<int>(piece[i])));
        if (sf_writef_short(out, piece.data(), frames) != frames) {
            error = std::string("cannot write: ") + sf_strerror(out);
            return false;
        }
        sound.frames += frames;
    }
    return true;
}

}  // namespace

std::optional<BoardSound> renderSpcImageToWav(std::span<const std::uint8_t> image, int seconds,
                                              const std::string& path, std::string& error) {
    const Emu emu = startImage(image, error);
    if (!emu) return std::nullopt;
    WavFile out = createWav(path, error);
    if (!out) return std::nullopt;
    BoardSound sound;
    bool written = renderInto(emu.get(), out.get(), seconds, sound, error);
    const int closed = sf_close(out.release());
    if (written && closed != 0) {
        error = "cannot write " + path + ": " + sf_error_number(closed);
        written = false;
    }
    if (!written) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return std::nullopt;
    }
    return sound;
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
