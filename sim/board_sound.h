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

// What was rendered into the WAV file.
struct BoardSound {
    std::int64_t frames = 0;  // left/right sample pairs at kBoardSoundRate
    int peak = 0;             // the largest sample magnitude, 0 to 32768
    double seconds() const { return static_cast<double>(frames) / kBoardSoundRate; }
};

// The SPC file for a received image of exactly 65,920 bytes (header, RAM,
// DSP registers), completed the way an SPC file is laid out.
std::vector<std::uint8_t> spcFileFromImage(std::span<const std::uint8_t> image);

// Renders `seconds` seconds of the image, however long its tag says the song
// is, into a 16-bit stereo WAV file at `path`, a piece at a time. Null with
// `error` set when libgme refuses the image or the file cannot be written
// (nothing is left at `path` then).
std::optional<BoardSound> renderSpcImageToWav(std::span<const std::uint8_t> image, int seconds,
                                              const std::string& path, std::string& error);

// Empty when `path` looks writable (its folder exists and takes files, and it
// is no folder itself); otherwise the reason. Nothing is created.
std::string wavPathProblem(const std::string& path);
