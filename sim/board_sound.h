#pragma once
// What the simulated board would play: the SPC image it received over USER0,
// turned back into an SPC file and rendered with libgme, then written as a
// 16-bit stereo WAV file with libsndfile.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr int kBoardSoundRate = 44100;
inline constexpr int kBoardSoundDefaultSeconds = 10;
inline constexpr int kBoardSoundMaxSeconds = 3600;

// Interleaved left/right samples at kBoardSoundRate.
struct BoardSound {
    std::vector<std::int16_t> samples;
    double seconds() const { return static_cast<double>(samples.size()) / 2 / kBoardSoundRate; }
    // The largest magnitude of any sample, 0 to 32768.
    int peak() const;
};

// The SPC file for a received image of exactly 65,920 bytes (header, RAM,
// DSP registers), completed the way an SPC file is laid out.
std::vector<std::uint8_t> spcFileFromImage(std::span<const std::uint8_t> image);

// Renders `seconds` seconds of the image, however long its tag says the song
// is. Null with `error` set when libgme refuses it.
std::optional<BoardSound> renderSpcImage(std::span<const std::uint8_t> image, int seconds, std::string& error);

// False with `error` set when the file cannot be written.
bool writeWavFile(const std::string& path, const BoardSound& sound, std::string& error);

// Empty when `path` looks writable (its folder exists and takes files, and it
// is no folder itself); otherwise the reason. Nothing is created.
std::string wavPathProblem(const std::string& path);
