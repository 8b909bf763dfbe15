// The simulated board's sound: what it received over USER0, rendered into a
// WAV file. The WAV is read back here byte by byte, not through the library
// that wrote it.

#include "upload.h"

#include "pattern_bytes.h"
#include "scratch_dir.h"
#include "sim_cable.h"
#include "upload_host_fake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

const std::string kSamples = TRAVIK_SAMPLES_DIR;
constexpr int kRate = 44100;

Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t le(const Bytes& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size; i-- > 0;) value = (value << 8) | bytes.at(at + static_cast<std::size_t>(i));
    return value;
}

struct Wav {
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::vector<std::int16_t> left;
    int peak = 0;  // over both channels
};

// A RIFF/WAVE file of 16-bit PCM; fails the test when it is anything else.
Wav readWav(const std::string& path) {
    const Bytes file = readAll(path);
    Wav wav;
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        ADD_FAILURE() << path << " is no RIFF/WAVE file";
        return wav;
    }
    EXPECT_EQ(le(file, 4, 4), file.size() - 8);
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::string id(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::uint32_t size = le(file, at + 4, 4);
        const std::size_t body = at + 8;
        if (id == "fmt ") {
            EXPECT_EQ(le(file, body, 2), 1u) << "PCM";
            wav.channels = static_cast<int>(le(file, body + 2, 2));
            wav.rate = static_cast<int>(le(file, body + 4, 4));
            wav.bits = static_cast<int>(le(file, body + 14, 2));
        } else if (id == "data") {
            EXPECT_LE(body + size, file.size());
            for (std::size_t i = 0; i + 1 < size && body + i + 1 < file.size(); i += 2) {
                const auto sample = static_cast<std::int16_t>(le(file, body + i, 2));
                wav.peak = std::max(wav.peak, std::abs(static_cast<int>(sample)));
                if ((i / 2) % 2 == 0) wav.left.push_back(sample);
            }
        }
        at = body + size + (size & 1);
    }
    return wav;
}

// The frequency of a steady tone from its zero crossings, over whole seconds
// after the first tenth of a second.
double crossingFrequency(const std::vector<std::int16_t>& samples, int rate) {
    const std::size_t from = static_cast<std::size_t>(rate / 10);
    std::size_t crossings = 0;
    for (std::size_t i = from + 1; i < samples.size(); ++i) {
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    }
    const double seconds = static_cast<double>(samples.size() - from) / rate;
    return crossings / 2.0 / seconds;
}

int peakOf(const std::vector<std::int16_t>& samples, std::size_t from) {
    int peak = 0;
    for (std::size_t i = from; i < samples.size(); ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    return peak;
}

// Uploads with `worker` into a board made with `options` and closes the cable.
SimReport uploadInto(const std::string& options, int (*worker)(UploadHost&), const std::string& path,
                     const Bytes& rom = {}) {
    std::string error;
    const auto board = SimCableBackend::create(options, error);
    EXPECT_NE(board, nullptr) << error;
    if (!board) return {};
    std::string detail;
    std::unique_ptr<CableSession> session = board->open(kCableDescription, detail);
    FakeUploadHost host(session.get());
    host.rom = rom;
    host.staged = static_cast<std::int32_t>(rom.size());
    host.path = path;
    worker(host);
    session.reset();
    return board->lastReport();
}

Bytes sampleSpc() { return readAll(kSamples + "/sample.spc"); }

TEST(BoardSound, SampleSpcPlaysA500HzToneAtAHealthyLevel) {
    const ScratchDir dir;
    const std::string wavPath = dir.file("sample.wav");
    const SimReport report = uploadInto("wav=" + wavPath, SpcUploadThread, kSamples + "/sample.spc");
    ASSERT_TRUE(report.sound);
    ASSERT_TRUE(report.sound->written) << report.sound->note;

    const Wav wav = readWav(wavPath);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, kRate);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(wav.left.size(), 10u * kRate);  // the default ten seconds
    const double pitch = crossingFrequency(wav.left, kRate);
    EXPECT_NEAR(pitch, 500.0, 15.0);  // within 3 %
    EXPECT_GT(wav.peak, 8192);        // louder than -12 dBFS: the voice and master volumes are near full
    EXPECT_GT(peakOf(wav.left, wav.left.size() - kRate), 8192) << "still sounding in the last second";

    EXPECT_EQ(report.sound->peak, wav.peak);
    EXPECT_DOUBLE_EQ(report.sound->seconds, 10.0);
    const std::string text = formatSimReport(report);
    EXPECT_NE(text.find("wav: " + wavPath + "\nwav duration: 10.000 s\nwav peak: " + std::to_string(wav.peak) + " ("),
              std::string::npos)
        << text;
}

TEST(BoardSound, RendersTheSecondsAskedForPastTheTaggedLength) {
    const ScratchDir dir;
    Bytes spc = sampleSpc();
    std::memcpy(spc.data() + 0xA9, "001", 3);    // one second, then
    std::memcpy(spc.data() + 0xAC, "00000", 5);  // no fade
    const std::string wavPath = dir.file("short.wav");
    const SimReport report = uploadInto("seconds=3,wav=" + wavPath, SpcUploadThread, dir.write("short.spc", spc));
    ASSERT_TRUE(report.sound && report.sound->written);
    const Wav wav = readWav(wavPath);
    EXPECT_EQ(wav.left.size(), 3u * kRate);
    EXPECT_GT(peakOf(wav.left, 2 * kRate), 8192) << "the tone goes on past the tag's one second";
    EXPECT_NE(formatSimReport(report).find("wav duration: 3.000 s\n"), std::string::npos);
}

TEST(BoardSound, KeyOnNeverSetIsSilence) {
    const ScratchDir dir;
    Bytes spc = sampleSpc();
    ASSERT_EQ(spc.at(0x100 + 0x0204), 0x01);  // MOV $F3,#$01: key on voice 0
    spc[0x100 + 0x0204] = 0x00;               // key on no voice
    const std::string wavPath = dir.file("quiet.wav");
    const SimReport report = uploadInto("wav=" + wavPath, SpcUploadThread, dir.write("quiet.spc", spc));
    ASSERT_TRUE(report.sound && report.sound->written);
    const Wav wav = readWav(wavPath);
    EXPECT_EQ(wav.left.size(), 10u * kRate);
    EXPECT_EQ(wav.peak, 0);
    EXPECT_NE(formatSimReport(report).find("wav peak: 0 (silent)\n"), std::string::npos);
}

TEST(BoardSound, RomUploadHasNoSoundToRender) {
    const ScratchDir dir;
    const std::string wavPath = dir.file("rom.wav");
    const Bytes rom = patternBytes(65536, 3);
    const SimReport report = uploadInto("wav=" + wavPath, RomUploadThread, dir.write("game.sfc", rom), rom);
    EXPECT_EQ(report.image, SimImage::Rom);
    ASSERT_TRUE(report.sound);
    EXPECT_FALSE(report.sound->written);
    EXPECT_NE(formatSimReport(report).find("wav: not written: no sound to render"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(wavPath));
}

TEST(BoardSound, ImageCutShortByAPulledCableHasNoSoundToRender) {
    const ScratchDir dir;
    const std::string wavPath = dir.file("cut.wav");
    const SimReport report = uploadInto("unplug-after=70000,wav=" + wavPath, SpcUploadThread, kSamples + "/sample.spc");
    ASSERT_TRUE(report.sound);
    EXPECT_FALSE(report.sound->written);
    EXPECT_NE(report.sound->note.find("incomplete"), std::string::npos) << report.sound->note;
    EXPECT_FALSE(std::filesystem::exists(wavPath));
}

TEST(BoardSound, WithoutWavNothingIsRendered) {
    const SimReport report = uploadInto("", SpcUploadThread, kSamples + "/sample.spc");
    EXPECT_FALSE(report.sound);
    EXPECT_EQ(formatSimReport(report).find("wav"), std::string::npos);
}

TEST(BoardSound, BadWavOptionsAreRefused) {
    const ScratchDir dir;
    dir.write("file", {});
    const struct {
        std::string options;
        std::string says;
    } cases[] = {
        {"wav=", "no file name"},
        {"wav=" + dir.file("no/such/folder.wav"), "no folder"},
        {"wav=" + dir.path().string(), "is a folder"},
        {"wav=" + dir.file("file") + "/x.wav", "no folder"},
        {"wav=" + dir.file("a.wav") + ",seconds=0", "from 1 to 3600"},
        {"wav=" + dir.file("a.wav") + ",seconds=3601", "from 1 to 3600"},
        {"wav=" + dir.file("a.wav") + ",seconds=2.5", "from 1 to 3600"},
        {"wav=" + dir.file("a.wav") + ",seconds=", "from 1 to 3600"},
        {"seconds=5", "goes with wav="},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(SimCableOptions::parse(c.options, error)) << c.options;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.options << ": " << error;
    }
    std::string error;
    const auto good = SimCableOptions::parse("seconds=7,wav=" + dir.file("a.wav"), error);
    ASSERT_TRUE(good) << error;
    EXPECT_EQ(good->wavSeconds, 7);
    EXPECT_EQ(good->wavPath, dir.file("a.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.wav"))) << "parsing creates nothing";
}

}  // namespace
