// libFuzzer target: the simulated board fed arbitrary cable bytes in
// arbitrary writes, on either wire. The first input byte picks the wire
// (bit 0 set: MPSSE, clear: USB-Blaster); the rest is laid out as a capture
// file (a 4-byte count, least significant first, then that many bytes; a
// count past the end is taken modulo what is left), so captured sessions seed
// it behind one byte. A count with its top bit set also asks for a report
// right after that write, as the window's progress polling does.
//
// Checked: the payload never exceeds the announced size, the report agrees
// with what was fed and stored, each wire reports only its own faults and
// times, and the same bytes in one write, decoded clock by clock (a board
// watched at every clock takes none of the whole-byte shortcuts), give the
// same report as in many, with an unbroken chain of TAP states ending where
// the other board's TAP rests.

#include "memory_file.h"
#include "evp_sha256.h"
#include "sim_board.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kReportFlag = 0x80000000u;

bool onlyOnBlaster(SimFault kind) {
    return kind == SimFault::EmptyShiftCommand || kind == SimFault::ActiveSerialLineLow ||
           kind == SimFault::ClockWithOutputOff;
}

bool onlyOnMpsse(SimFault kind) {
    return kind == SimFault::UnknownOpcode || kind == SimFault::ClockBeforeOutputs ||
           kind == SimFault::LongTmsCommand;
}

// `hashToo`: also recompute the payload's digest, to check the board's
// running hash after reports taken midway. Returns the report's text.
std::string requireConsistent(const SimBoard& board, std::uint64_t fed, bool hashToo) {
    const SimReport report = board.report();
    const std::span<const std::uint8_t> payload = board.payload();
    require(report.wireBytes == fed);
    require(payload.size() <= report.announcedBytes);
    require(payload.size() <= report.receivedBytes);
    const bool known = report.image == SimImage::Spc || report.image == SimImage::Rom;
    if (known) {
        if (hashToo) require(report.sha256 == Sha256::hex(Sha256::of(payload)));
        require(payload.size() == std::min(report.receivedBytes, report.announcedBytes));
        require(report.hasFault(SimFault::PayloadOverrun) == (report.receivedBytes > report.announcedBytes));
    } else {
        require(payload.empty() && report.sha256.empty() && report.announcedBytes == 0);
    }
    if (report.image == SimImage::Spc) require(report.announcedBytes == 65920);
    if (report.image == SimImage::Rom) {
        require(report.announcedBlocks >= 1 && report.announcedBlocks <= 128);
        require(report.announcedBytes == report.announcedBlocks * 65536ull);
    }
    require(report.header.size() <= 4);
    const bool mpsse = board.wire() == SimWire::Mpsse;
    require(report.mpsseTimes.has_value() == mpsse);
    for (const SimFaultRecord& fault : report.faults) {
        require(fault.count > 0);
        require(fault.kind == SimFault::PayloadOverrun || fault.firstWireOffset < fed);
        require(!(mpsse ? onlyOnBlaster(fault.kind) : onlyOnMpsse(fault.kind)));
    }
    std::string text = formatSimReport(report);
    require(!text.empty());
    return text;
}

// Calls `write` with each write's bytes and whether a report follows it.
template <typename Write>
void forEachWrite(std::span<const std::uint8_t> input, Write write) {
    while (input.size() >= 4) {
        const std::uint32_t count = input[0] | input[1] << 8 | input[2] << 16 |
                                    static_cast<std::uint32_t>(input[3]) << 24;
        input = input.subspan(4);
        std::size_t length = count & ~kReportFlag;
        if (length > input.size()) length %= input.size() + 1;
        write(input.first(length), (count & kReportFlag) != 0);
        input = input.subspan(length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return -1;  // no wire chosen
    const SimWire wire = (data[0] & 1) != 0 ? SimWire::Mpsse : SimWire::Blaster;
    const std::span<const std::uint8_t> input(data + 1, size - 1);

    SimBoard split(wire);
    // Kept from run to run: its memory is warm, and one buffer less per input.
    static std::vector<std::uint8_t> whole;
    whole.clear();
    std::uint64_t fed = 0;
    bool reportedMidway = false;
    forEachWrite(input, [&](std::span<const std::uint8_t> bytes, bool wantsReport) {
        split.feed(bytes);
        fed += bytes.size();
        whole.insert(whole.end(), bytes.begin(), bytes.end());
        if (wantsReport) requireConsistent(split, fed, false);
        reportedMidway = reportedMidway || wantsReport;
    });
    const std::string splitText = requireConsistent(split, fed, reportedMidway);

    SimBoard single(wire);
    TapState reached = single.tapState();
    single.observeClocks([&reached](const TapClock& clock) {
        require(clock.from == reached);
        reached = clock.to;
    });
    single.feed(whole);
    require(reached == single.tapState() && reached == split.tapState());
    require(formatSimReport(single.report()) == splitText);
    require(std::ranges::equal(single.payload(), split.payload()));
    return 0;
}
