/*
 * Formats a SimReport as one key: value line per field, in the fixed order formatSimReport sets.
 * Each helper builds one value from the report alone. Device lines appear only for a chain of more
 * than one device, and sound lines only when a WAV was asked for. simImageName and simFaultText
 * supply fixed names, and faultText builds on the latter.
 */
#include "sim_report.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string_view>

namespace {

// Upper-case hex, at least `digits` long (as "%0*llX"); built by hand
// because a report is formatted on every progress poll.
std::string hexByte(std::uint64_t value, int digits = 2) {
    // Digits are written backwards from the buffer end; the do-while gives zero one digit, so
    // hexByte(0) is 00 and hexByte(0xC, 3) is 00C; padding stops at the buffer start.
    char text[16];
    char* start = std::end(text);
    do {
        *--start = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (std::end(text) - start < digits && start != std::begin(text)) *--start = '0';
    return std::string(start, std::end(text));
}

std::string headerText(const std::vector<std::uint8_t>& header) {
    // Bytes are space-separated, e.g. 53 50.
    if (header.empty()) return "none";
    std::string text;
    for (std::uint8_t byte : header) {
        if (!text.empty()) text += ' ';
        text += hexByte(byte);
    }
    return text;
}

std::string announcedText(const SimReport& report) {
    // ROM shows blocks and bytes, SPC bytes alone, any other image none.
    switch (report.image) {
    case SimImage::Rom:
        return std::to_string(report.announcedBlocks) + " blocks (" + std::to_string(report.announcedBytes) +
               " bytes)";
    case SimImage::Spc:
        return std::to_string(report.announcedBytes) + " bytes";
    default:
        return "none";
    }
}

std::string receivedText(const SimReport& report) {
    std::string text = std::to_string(report.receivedBytes) + " bytes";
    if (report.image != SimImage::Rom) return text;
    // Only ROM gets the block split, e.g. 140000 bytes of 3 announced blocks gives (2 of 3 blocks
    // and 8928 bytes); a zero remainder is left out.
    text += " (" + std::to_string(report.receivedWholeBlocks()) + " of " + std::to_string(report.announcedBlocks) +
            " blocks";
    const std::uint64_t rest = report.receivedBytes % 65536;
    if (rest != 0) text += " and " + std::to_string(rest) + " bytes";
    return text + ")";
}

std::string closedText(const SimReport& report) {
    if (report.image == SimImage::None) return "no (no image scan)";
    if (report.closed()) return "yes";
    std::string reasons;
    // Collects reasons comma-separated, in the order closed() tests its flags.
    const auto add = [&reasons](bool missing, std::string_view why) {
        if (!missing) return;
        reasons += reasons.empty() ? "" : ", ";
        reasons += why;
    };
    add(!report.finalOneBit, "no final 1 bit after whole bytes");
    // Asked only when a final bit was seen, so a scan without one gives a single reason, not two.
    add(report.finalOneBit && !report.closingByteZero, "closing byte not 0x00");
    add(!report.updateDrReached, "Update-DR not reached");
    add(!report.restsInIdle, "not resting in Run-Test/Idle");
    add(!report.outputOffAtEnd, "output enable still on");
    return "no (" + reasons + ")";
}

std::string user1Text(const SimReport& report) {
    if (!report.user1Seen) return "none";
    const std::string seen = "0x" + hexByte(report.user1Value, 3) + " (" + std::to_string(report.user1Bits) + " bits)";
    // Three digits cover nine bits; a mismatch keeps what was seen and adds the expectation, e.g.
    // 0x0FF (8 bits), expected 0x100 (9 bits).
    return report.user1AsExpected() ? seen : seen + ", expected 0x100 (9 bits)";
}

std::string faultText(const SimFaultRecord& record) {
    // An overrun shows its excess in bytes; every other kind shows its count, singular for one,
    // and the first wire byte.
    if (record.kind == SimFault::PayloadOverrun) {
        return std::string(simFaultText(record.kind)) + " by " + std::to_string(record.count) + " bytes";
    }
    return std::string(simFaultText(record.kind)) + " (" + std::to_string(record.count) +
           (record.count == 1 ? " time" : " times") + ", first at wire byte " +
           std::to_string(record.firstWireOffset) + ")";
}

// "0x4BA00477, 4-bit IR, held BYPASS": the instructions it held at each data
// scan since the first instruction scan, what a chain test checks a bystander by.
std::string deviceText(const SimDeviceReport& device) {
    std::string text = "0x" + hexByte(device.device.idcode, 8) + ", " + std::to_string(device.device.irLength) +
                       "-bit IR" + (device.target ? ", target" : "");
    // held is empty when no data scan followed the first IR scan, since nothing is recorded
    // earlier.
    if (device.held.empty()) return text + ", no data scan";
    text += ", held ";
    for (std::size_t k = 0; k < device.held.size(); ++k) text += (k == 0 ? "" : ", ") + device.held[k];
    return text;
}

// As "%.3f s": to_chars rounds the same way, without printf's parsing.
std::string secondsText(double seconds) {
    // Fixed notation with precision 3 rounds to three decimals, e.g. 1.23456 gives 1.235 s.
    char text[400];  // the longest double in fixed notation, with three decimals
    const std::to_chars_result end = std::to_chars(std::begin(text), std::end(text), seconds,
                                                   std::chars_format::fixed, 3);
    return std::string(std::begin(text), end.ptr) + " s";
}

std::string blasterTimeText(const BlasterTimes& times) {
    return secondsText(times.estimatedSeconds) + " (USB " + secondsText(times.usbSeconds) + ", TCK " +
           secondsText(times.tckSeconds) + ")";
}

// Full scale is 32768; silence has no level in decibels.
std::string peakText(int peak) {
    if (peak == 0) return "0 (silent)";
    char text[48];
    // The level is 20·log10(peak/32768), e.g. 16384 gives -6.0 dBFS and 32768 gives 0.0; zero is
    // excluded since its log is minus infinity.
    std::snprintf(text, sizeof text, "%d (%.1f dBFS)", peak, 20.0 * std::log10(peak / 32768.0));
    return text;
}

void soundLines(const SimSound& sound, const std::function<void(std::string_view, std::string_view)>& line) {
    // An unwritten file gives one wav line with the note; a written one gives path, duration and
    // peak.
    if (!sound.written) {
        line("wav", "not written: " + sound.note);
        return;
    }
    line("wav", sound.path);
    line("wav duration", secondsText(sound.seconds));
    line("wav peak", peakText(sound.peak));
}

}  // namespace

bool SimReport::hasFault(SimFault kind) const {
    // True when any record has the kind, whatever its count.
    return std::any_of(faults.begin(), faults.end(), [kind](const SimFaultRecord& r) { return r.kind == kind; });
}

const char* simImageName(SimImage image) {
    switch (image) {
    case SimImage::Spc: return "SPC";
    case SimImage::Rom: return "ROM";
    case SimImage::Unknown: return "unknown header";
    case SimImage::None: break;
    }
    // None and any value outside the enum print as none.
    return "none";
}

const char* simFaultText(SimFault fault) {
    switch (fault) {
    case SimFault::EmptyShiftCommand: return "shift command without data bytes";
    case SimFault::ActiveSerialLineLow: return "nCE/nCS low";
    case SimFault::ShiftOutsideShiftState: return "byte shift outside Shift-IR/Shift-DR";
    case SimFault::ClockWithOutputOff: return "clock with output enable off";
    case SimFault::UnknownOpcode: return "unknown MPSSE opcode";
    case SimFault::ClockBeforeOutputs: return "clock before TCK, TDI and TMS are outputs";
    case SimFault::LongTmsCommand: return "TMS command of more than 6 bits";
    case SimFault::PayloadOverrun: return "payload longer than announced";
    }
    // Reached only by a value outside the enum, as every listed kind returns above.
    return "unknown fault";
}

std::string formatSimReport(const SimReport& report) {
    std::string text;
    text.reserve(1024);  // a whole report, so the lines are not copied as it grows
    const auto line = [&text](std::string_view key, std::string_view value) {
        text.append(key).append(": ").append(value).append("\n");
    };
    // The board line appears only when the board answered nothing.
    if (report.boardOff) line("board", "off (TDO reads 1, the TAP never moves)");
    line("image", simImageName(report.image));
    line("header", headerText(report.header));
    line("announced", announcedText(report));
    line("received", receivedText(report));
    line("closed", closedText(report));
    line("sha256", report.sha256.empty() ? "none" : report.sha256);
    line("user1", user1Text(report));
    line("tap", tapStateName(report.tapState));
    line("instruction", "0x" + hexByte(report.instruction, 3));
    // A one-device chain gets no device lines; they are numbered from 1, nearest TDO first.
    if (report.devices.size() > 1) {
        for (std::size_t k = 0; k < report.devices.size(); ++k) {
            line("device " + std::to_string(k + 1), deviceText(report.devices[k]));
        }
    }
    line("output enable", report.outputOffAtEnd ? "off" : "on");
    line("wire bytes", std::to_string(report.wireBytes));
    line("scan bits", std::to_string(report.scanBits));
    line("shift commands", std::to_string(report.shiftCommands) + " carrying " + std::to_string(report.shiftedBytes) +
                               " bytes");
    // Uses mpsseTimes when set, else the USB-Blaster times, with timedCable naming the cable in
    // the key.
    line("estimated time on " + report.timedCable, blasterTimeText(report.mpsseTimes.value_or(report.blasterTimes)));
    line("faults", report.faults.empty() ? "none" : std::to_string(report.faults.size()));
    // A count line, then one fault line per record in stored order.
    for (const SimFaultRecord& record : report.faults) line("fault", faultText(record));
    if (report.sound) soundLines(*report.sound, line);
    return text;
}
