#pragma once
// What the upload benchmarks share: a host for the upload workers, the 8 MiB
// ROM they upload and a file for the workers' path test.

#include "upload.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

inline constexpr std::size_t kRomBytes = 8 * 1024 * 1024;

class BenchHost : public UploadHost {
public:
    BenchHost(CableSession* cable, const std::vector<std::uint8_t>& rom, std::string path,
              WireForm form = WireForm::Plain)
        : m_cable(cable), m_rom(rom), m_path(std::move(path)), m_form(form) {}
    std::atomic<bool>& transferFlag() override { return m_flag; }
    FT_HANDLE cable() override { return m_cable; }
    std::span<const std::uint8_t> romData() override { return m_rom; }
    std::int32_t romSize() override { return static_cast<std::int32_t>(m_rom.size()); }
    std::string pathText() override { return m_path; }
    void setProgress(int position) override { benchmark::DoNotOptimize(position); }
    void showMessage(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
    WireForm wireForm() override { return m_form; }

private:
    std::atomic<bool> m_flag{true};
    CableSession* m_cable;
    const std::vector<std::uint8_t>& m_rom;
    std::string m_path;
    WireForm m_form;
};

inline std::vector<std::uint8_t> benchRom() {
    std::vector<std::uint8_t> rom(kRomBytes);
    for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>(i ^ (i >> 9));
    return rom;
}

// A file for the workers' path test (and the SPC worker's read).
inline std::string benchFile(std::size_t size) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("travik_upload_bench_" + std::to_string(size) + ".bin");
    std::ofstream(path, std::ios::binary) << std::string(size, '\x5A');
    return path.string();
}

