// Translating a whole 8 MiB ROM upload into MPSSE commands, write by write as
// the MPSSE backend does, for each classic wire form: the translator's CPU
// time alone (the upload's writes are recorded once beforehand).

#include "bench_upload_host.h"
#include "cable.h"
#include "mpsse_translator.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

namespace {

class RecordingSession : public CableSession {
public:
    std::size_t write(std::span<const std::uint8_t> bytes) override {
        writes.emplace_back(bytes.begin(), bytes.end());
        return bytes.size();
    }
    std::vector<std::vector<std::uint8_t>> writes;
};

std::vector<std::vector<std::uint8_t>> uploadWrites(WireForm form) {
    const std::vector<std::uint8_t> rom = benchRom();
    const std::string path = benchFile(1);
    RecordingSession session;
    BenchHost host(&session, rom, path, form);
    RomUploadThread(host);
    std::filesystem::remove(path);
    return std::move(session.writes);
}

// Argument 0: the plain form, 1: the packed form.
void BM_TranslateRomUpload8MiB(benchmark::State& state) {
    const WireForm form = state.range(0) == 0 ? WireForm::Plain : WireForm::Packed;
    const std::vector<std::vector<std::uint8_t>> writes = uploadWrites(form);
    std::size_t blasterBytes = 0;
    for (const auto& w : writes) blasterBytes += w.size();
    std::size_t mpsseBytes = 0;
    for (auto _ : state) {
        MpsseTranslator translator(mpsse::Setup{});
        mpsseBytes = 0;
        for (const auto& w : writes) {
            const std::span<const std::uint8_t> out = translator.translate(w);
            benchmark::DoNotOptimize(out.data());
            mpsseBytes += out.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRomBytes));
    state.counters["blaster_bytes"] = static_cast<double>(blasterBytes);
    state.counters["mpsse_bytes"] = static_cast<double>(mpsseBytes);
    state.counters["mpsse_overhead_bytes"] = static_cast<double>(mpsseBytes - kRomBytes);
    state.SetLabel(form == WireForm::Plain ? "plain" : "packed");
}
BENCHMARK(BM_TranslateRomUpload8MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
