// A whole upload into a cable that discards the bytes: the worker's own CPU
// time and the process's peak memory, for each wire form. Then the same 8 MiB
// upload on paper: the timing models' estimate of its time on a real
// USB-Blaster (from the board), on a USB-Blaster II at 24 MHz (from its
// 64-byte packets) and on an FTDI MPSSE cable at 30 MHz (from the commands),
// next to the two bounds (USB bytes, TCK periods).

#include "bench_upload_host.h"
#include "blaster2_packets.h"
#include "blaster2_timing.h"
#include "cable.h"
#include "mpsse.h"
#include "mpsse_timing.h"
#include "sim_board.h"
#include "upload.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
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

// A USB-Blaster II: the stream cut into its 64-byte packets, as the cable's
// backend sends them, each timed as the cable works it off.
class Blaster2Session : public CableSession {
public:
    std::size_t write(std::span<const std::uint8_t> bytes) override {
        m_packer.pack(bytes, m_packets);
        std::size_t start = 0;
        for (const std::size_t end : m_packets.ends) {
            model.packet(std::span(m_packets.bytes).subspan(start, end - start));
            start = end;
        }
        return bytes.size();
    }
    Blaster2TimeModel model;

private:
    Blaster2Packer m_packer;
    Blaster2Packets m_packets;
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

// A model's figures in seconds on a real cable: the estimate, the USB bound
// and the TCK bound, and how far the estimate lies above the TCK bound and
// above the larger of the two.
void reportCableTimes(benchmark::State& state, const BlasterTimes& times) {
    const double bound = std::max(times.usbSeconds, times.tckSeconds);
    state.counters["estimate_s"] = times.estimatedSeconds;
    state.counters["usb_s"] = times.usbSeconds;
    state.counters["tck_s"] = times.tckSeconds;
    state.counters["over_tck_bound_pct"] = 100.0 * (times.estimatedSeconds / times.tckSeconds - 1.0);
    state.counters["over_bound_pct"] = 100.0 * (times.estimatedSeconds / bound - 1.0);
}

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
    reportCableTimes(state, times);
    state.SetLabel(formOf(state) == WireForm::Plain ? "plain" : "packed");
    std::filesystem::remove(path);
}
BENCHMARK(BM_RomUpload8MiBOnAUsbBlaster)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same 8 MiB upload on a USB-Blaster II at 24 MHz. The time measured is
// the packing and the model's own.
void BM_RomUpload8MiBOnAUsbBlaster2(benchmark::State& state) {
    const std::vector<std::uint8_t> rom = benchRom();
    const std::string path = benchFile(1);
    BlasterTimes times;
    for (auto _ : state) {
        Blaster2Session cable;
        BenchHost host(&cable, rom, path, formOf(state));
        RomUploadThread(host);
        times = cable.model.times();
    }
    reportCableTimes(state, times);
    state.SetLabel(formOf(state) == WireForm::Plain ? "plain" : "packed");
    std::filesystem::remove(path);
}
BENCHMARK(BM_RomUpload8MiBOnAUsbBlaster2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same 8 MiB upload as MPSSE commands on an FT2232H at 30 MHz, each as
// (wire bytes, TCK periods): the channel's set-up, the TAP sequences of the
// session, the header, 128 byte-shifts of 65,536 bytes and the close. The
// time measured is the model's own.
struct MpsseCommand {
    std::uint64_t wireBytes, tckPeriods;
};

std::vector<MpsseCommand> mpsseRomSession() {
    std::vector<MpsseCommand> commands;
    for (std::size_t i = 0; i < 4; ++i) commands.push_back({1, 0});  // clock, adaptive, 3-phase, loopback
    for (std::size_t i = 0; i < 3; ++i) commands.push_back({3, 0});  // divisor, low and high pins
    const MpsseCommand tms = {3, mpsse::kMaxTmsBits};   // a TMS move of up to six clocks
    const MpsseCommand bits = {3, 8};                    // up to eight bits to TDI
    const std::vector<MpsseCommand> sequences = {
        tms, tms,          // reset, to Shift-IR
        bits, tms, tms,    // USER1 into the 10-bit IR, to Shift-DR
        bits, tms, tms,    // the 9-bit USER1 scan, to Shift-IR
        bits, tms, tms,    // USER0, to Shift-DR
        {3 + 4, 4 * 8},    // the header
    };
    commands.insert(commands.end(), sequences.begin(), sequences.end());
    for (int block = 0; block < 128; ++block) commands.push_back({3 + mpsse::kMaxBytesPerCommand, 8 * 65536});
    commands.push_back({3 + 1, 8});  // the closing byte
    commands.push_back(tms);         // the final bit, Update-DR, Run-Test/Idle
    return commands;
}

void BM_RomUpload8MiBOnMpsse(benchmark::State& state) {
    const std::vector<MpsseCommand> commands = mpsseRomSession();
    BlasterTimes times;
    for (auto _ : state) {
        MpsseTimeModel model;
        model.setTck(mpsse::kMaxTckHz);
        for (const MpsseCommand& command : commands) model.command(command.wireBytes, command.tckPeriods);
        times = model.times();
        benchmark::DoNotOptimize(times);
    }
    reportCableTimes(state, times);
    state.SetLabel(mpsseTimedCable("FT2232H", mpsse::kMaxTckHz));
}
BENCHMARK(BM_RomUpload8MiBOnMpsse)->Unit(benchmark::kMicrosecond);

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
