// A whole upload into a cable that discards the bytes: the worker's own CPU
// time and the process's peak memory, for each wire form. Then the same 8 MiB
// upload on paper: the simulated board's estimate of its time on a real
// USB-Blaster, next to the two bounds (USB bytes, TCK periods).

#include "bench_upload_host.h"
#include "cable.h"
#include "sim_board.h"
#include "upload.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

class DiscardingSession : public CableSession {
public:
    std::size_t write(std::span<const std::uint8_t> bytes) override {
        benchmark::DoNotOptimize(bytes.data());
        return bytes.size();
    }
};

// A cable into a simulated board, for the time estimate.
class BoardSession : public CableSession {
public:
    std::size_t write(std::span<const std::uint8_t> bytes) override {
        board.feed(bytes);
        return bytes.size();
    }
    SimBoard board;
};

WireForm formOf(const benchmark::State& state) { return state.range(0) == 0 ? WireForm::Plain : WireForm::Packed; }

void reportPeakMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// Argument 0: the plain form, 1: the packed form.
void BM_RomUpload8MiB(benchmark::State& state) {
    const std::vector<std::uint8_t> rom = benchRom();
    const std::string path = benchFile(1);
    DiscardingSession cable;
    for (auto _ : state) {
        BenchHost host(&cable, rom, path, formOf(state));
        RomUploadThread(host);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRomBytes));
    state.SetLabel(formOf(state) == WireForm::Plain ? "plain" : "packed");
    reportPeakMemory(state);
    std::filesystem::remove(path);
}
BENCHMARK(BM_RomUpload8MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The model's figures for the whole 8 MiB upload, in seconds on a real
// cable: the estimate, the USB bound and the TCK bound, and how far the
// estimate lies above the TCK bound. The time measured is the board's decode.
void BM_RomUpload8MiBOnAUsbBlaster(benchmark::State& state) {
    const std::vector<std::uint8_t> rom = benchRom();
    const std::string path = benchFile(1);
    BlasterTimes times;
    for (auto _ : state) {
        BoardSession cable;
        BenchHost host(&cable, rom, path, formOf(state));
        RomUploadThread(host);
        times = cable.board.report().blasterTimes;
    }
    state.counters["estimate_s"] = times.estimatedSeconds;
    state.counters["usb_s"] = times.usbSeconds;
    state.counters["tck_s"] = times.tckSeconds;
    state.counters["over_tck_bound_pct"] = 100.0 * (times.estimatedSeconds / times.tckSeconds - 1.0);
    state.SetLabel(formOf(state) == WireForm::Plain ? "plain" : "packed");
    std::filesystem::remove(path);
}
BENCHMARK(BM_RomUpload8MiBOnAUsbBlaster)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SpcUpload(benchmark::State& state) {
    const std::vector<std::uint8_t> noRom;
    const std::string path = benchFile(66048);
    DiscardingSession cable;
    for (auto _ : state) {
        BenchHost host(&cable, noRom, path, formOf(state));
        SpcUploadThread(host);
    }
    state.SetLabel(formOf(state) == WireForm::Plain ? "plain" : "packed");
    reportPeakMemory(state);
    std::filesystem::remove(path);
}
BENCHMARK(BM_SpcUpload)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
