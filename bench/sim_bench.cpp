// Decode speed of the simulated board: the wire stream of a whole 8 MiB ROM
// upload (preamble, header, 128 blocks, closing) fed a block's wire per
// write, in the classic plain form (0x81 pairs), the packed form (runs of 63
// behind 0xBF) and as MPSSE commands; and the classic forms through a
// DE10-Nano's chain (the FPGA nearest TDO, the HPS debug port in BYPASS
// between TDI and the FPGA), the scans padded for its one bypass bit.

#include "cable.h"
#include "jtag.h"
#include "mpsse_upload.h"
#include "sim_board.h"
#include "upload.h"

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <string>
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
    const char* devices = nullptr;  // the default board unless given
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

// Bit-bang clocks: output enable, nCE and nCS high, TMS and TDI as given.
void clockBits(std::vector<std::uint8_t>& wire, bool tms, std::uint32_t tdi, unsigned count, bool lastTms) {
    for (unsigned k = 0; k < count; ++k) {
        const bool t = k + 1 == count ? lastTms : tms;
        const auto levels = static_cast<std::uint8_t>(0x2C | (t ? 0x02 : 0) | (((tdi >> k) & 1) != 0 ? 0x10 : 0));
        wire.push_back(levels);
        wire.push_back(static_cast<std::uint8_t>(levels | 1));
    }
}

void tmsPath(std::vector<std::uint8_t>& wire, std::initializer_list<bool> path) {
    for (bool tms : path) clockBits(wire, tms, 0, 1, tms);
}

// The DE10-Nano upload: instruction scans with four ones for the debug port
// behind the FPGA's ten bits, data scans one bit early (the BYPASS register
// gives its captured 0 first) with one bit more at the end.
std::vector<std::uint8_t> de10UploadWire(WireForm form) {
    std::vector<std::uint8_t> wire;
    tmsPath(wire, {true, true, true, true, true, false, true, true, false, false});  // to Shift-IR
    clockBits(wire, false, 0x00E | 0xF << 10, 14, true);                          // USER1, BYPASS
    tmsPath(wire, {true, true, false, false});                                      // to Shift-DR
    clockBits(wire, false, 0x080, 9, true);                                         // 0x100, one bit early
    tmsPath(wire, {true, true, true, false, false});                                // to Shift-IR
    clockBits(wire, false, 0x00C | 0xF << 10, 14, true);                          // USER0, BYPASS
    tmsPath(wire, {true, true, false, false});                                      // to Shift-DR
    std::vector<std::uint8_t> scan = {0, 0, 0, static_cast<std::uint8_t>(kBlocks)};
    std::vector<std::uint8_t> payload(kBlock);
    for (std::size_t block = 0; block < kBlocks; ++block) {
        fillBlock(payload, block);
        scan.insert(scan.end(), payload.begin(), payload.end());
    }
    scan.push_back(0x00);
    // One bit early: each byte takes the next one's first bit; the closing 1 is the last's.
    for (std::size_t k = 0; k < scan.size(); ++k) {
        const int next = k + 1 < scan.size() ? scan[k + 1] & 1 : 1;
        scan[k] = static_cast<std::uint8_t>(scan[k] >> 1 | next << 7);
    }
    std::vector<std::uint8_t> scanWire(wireSize(form, scan.size()));
    if (form == WireForm::Packed) {
        fillPackedWireBuffer(scan, scanWire);
    } else {
        fillWireBuffer(scan, scanWire);
    }
    wire.insert(wire.end(), scanWire.begin(), scanWire.end());
    clockBits(wire, true, 0, 1, true);                  // the extra bit, to Exit1-DR
    clockBits(wire, true, 0, 1, true);                  // Update-DR
    wire.insert(wire.end(), {0x0C, 0x0D});               // Run-Test/Idle, outputs off
    return wire;
}

constexpr char kDe10Chain[] = "02D020DD/10,4BA00477/4";

SimChainSetup chainSetup(const char* devices) {
    SimChainSetup chain;
    if (devices == nullptr) return chain;
    std::string error;
    chain.devices = parseSimDevices(devices, error).value();
    return chain;
}

struct Stream {
    SimWire kind;
    std::size_t write;  // bytes per feed(): one block's wire
    std::vector<std::uint8_t> wire;
    const char* devices = nullptr;  // the default board unless given
};

const Stream& stream(int form) {
    static const Stream streams[] = {
        {SimWire::Blaster, wireSize(WireForm::Plain, kBlock), blasterUploadWire(WireForm::Plain)},
        {SimWire::Blaster, wireSize(WireForm::Packed, kBlock), blasterUploadWire(WireForm::Packed)},
        {SimWire::Mpsse, kBlock + 3, mpsseUploadWire()},
        {SimWire::Blaster, wireSize(WireForm::Plain, kBlock), de10UploadWire(WireForm::Plain), kDe10Chain},
        {SimWire::Blaster, wireSize(WireForm::Packed, kBlock), de10UploadWire(WireForm::Packed), kDe10Chain},
    };
    return streams[form];
}

void feedInUploadWrites(SimBoard& board, const Stream& stream) {
    const std::span<const std::uint8_t> wire = stream.wire;
    for (std::size_t from = 0; from < wire.size(); from += stream.write) {
        board.feed(wire.subspan(from, std::min(stream.write, wire.size() - from)));
    }
}

// Argument: 0 plain, 1 packed, 2 MPSSE; 3 plain and 4 packed through the DE10-Nano chain.
void BM_SimBoardDecodeRomUpload(benchmark::State& state) {
    const Stream& s = stream(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        SimBoard board(s.kind, chainSetup(s.devices));
        feedInUploadWrites(board, s);
        benchmark::DoNotOptimize(board.payload().size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.wire.size()));
}
BENCHMARK(BM_SimBoardDecodeRomUpload)->ArgName("form")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The same, plus the report with its SHA-256 of the 8 MiB payload.
void BM_SimBoardDecodeAndReportRomUpload(benchmark::State& state) {
    const Stream& s = stream(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        SimBoard board(s.kind, chainSetup(s.devices));
        feedInUploadWrites(board, s);
        const SimReport report = board.report();
        if (!report.closed() || report.receivedBytes != kBlock * kBlocks || !report.faults.empty()) {
            state.SkipWithError("upload not decoded");
        }
        benchmark::DoNotOptimize(report.sha256.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.wire.size()));
}
BENCHMARK(BM_SimBoardDecodeAndReportRomUpload)->ArgName("form")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
