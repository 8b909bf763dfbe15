// Decode speed of the simulated board: the wire stream of a whole 8 MiB ROM
// upload (preamble, header, 128 blocks, closing) fed a block's wire per
// write, in the classic plain form (0x81 pairs), the packed form (runs of 63
// behind 0xBF) and as MPSSE commands.

#include "cable.h"
#include "jtag.h"
#include "mpsse_upload.h"
#include "sim_board.h"
#include "upload.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr std::size_t kBlock = 65536;
constexpr std::size_t kBlocks = 128;

class CaptureSession : public CableSession {
public:
    std::size_t write(std::span<const std::uint8_t> bytes) override {
        wire.insert(wire.end(), bytes.begin(), bytes.end());
        return bytes.size();
    }
    std::vector<std::uint8_t> wire;
};

// A ROM block's payload; distinct per block so a misplaced block would show.
void fillBlock(std::vector<std::uint8_t>& payload, std::size_t block) {
    for (std::size_t i = 0; i < kBlock; ++i) payload[i] = static_cast<std::uint8_t>(i * 131 + block);
}

// The classic stream, each block in the upload's own write, plain or packed.
std::vector<std::uint8_t> blasterUploadWire(WireForm form) {
    CaptureSession session;
    FT_HANDLE handle = &session;
    JtagResetToIdle(handle);
    JtagIdleToShiftIr(handle);
    JtagShiftIrByte(handle, 14);
    JtagShiftIrToShiftDr(handle);
    JtagShiftByte(handle, 0);
    JtagShiftDrToShiftIr(handle);
    JtagShiftIrByte(handle, 12);
    JtagShiftIrToShiftDr(handle);
    for (std::uint8_t byte : {0, 0, 0, static_cast<int>(kBlocks)}) JtagShiftByte(handle, byte);
    std::vector<std::uint8_t> payload(kBlock);
    std::vector<std::uint8_t> blockWire(wireSize(form, kBlock));
    for (std::size_t block = 0; block < kBlocks; ++block) {
        fillBlock(payload, block);
        if (form == WireForm::Packed) {
            fillPackedWireBuffer(payload, blockWire);
        } else {
            fillWireBuffer(payload, blockWire);
        }
        session.write(blockWire);
    }
    JtagShiftByte(handle, 0);
    JtagShiftDrToIdle(handle);
    return std::move(session.wire);
}

// The same upload as MPSSE commands: one 0x19 command of 65,536 bytes per block.
std::vector<std::uint8_t> mpsseUploadWire() {
    std::vector<std::uint8_t> wire = mpsse_upload::preamble();
    const std::uint8_t header[] = {0, 0, 0, static_cast<std::uint8_t>(kBlocks)};
    mpsse_upload::appendBytes(wire, header);
    std::vector<std::uint8_t> payload(kBlock);
    for (std::size_t block = 0; block < kBlocks; ++block) {
        fillBlock(payload, block);
        mpsse_upload::appendBytes(wire, payload);
    }
    mpsse_upload::appendClosing(wire);
    return wire;
}

struct Stream {
    SimWire kind;
    std::size_t write;  // bytes per feed(): one block's wire
    std::vector<std::uint8_t> wire;
};

const Stream& stream(int form) {
    static const Stream streams[] = {
        {SimWire::Blaster, wireSize(WireForm::Plain, kBlock), blasterUploadWire(WireForm::Plain)},
        {SimWire::Blaster, wireSize(WireForm::Packed, kBlock), blasterUploadWire(WireForm::Packed)},
        {SimWire::Mpsse, kBlock + 3, mpsseUploadWire()},
    };
    return streams[form];
}

void feedInUploadWrites(SimBoard& board, const Stream& stream) {
    const std::span<const std::uint8_t> wire = stream.wire;
    for (std::size_t from = 0; from < wire.size(); from += stream.write) {
        board.feed(wire.subspan(from, std::min(stream.write, wire.size() - from)));
    }
}

// Argument: 0 plain, 1 packed, 2 MPSSE.
void BM_SimBoardDecodeRomUpload(benchmark::State& state) {
    const Stream& s = stream(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        SimBoard board(s.kind);
        feedInUploadWrites(board, s);
        benchmark::DoNotOptimize(board.payload().size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.wire.size()));
}
BENCHMARK(BM_SimBoardDecodeRomUpload)->ArgName("form")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same, plus the report with its SHA-256 of the 8 MiB payload.
void BM_SimBoardDecodeAndReportRomUpload(benchmark::State& state) {
    const Stream& s = stream(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        SimBoard board(s.kind);
        feedInUploadWrites(board, s);
        const SimReport report = board.report();
        if (!report.closed() || report.receivedBytes != kBlock * kBlocks || !report.faults.empty()) {
            state.SkipWithError("upload not decoded");
        }
        benchmark::DoNotOptimize(report.sha256.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.wire.size()));
}
BENCHMARK(BM_SimBoardDecodeAndReportRomUpload)->ArgName("form")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
