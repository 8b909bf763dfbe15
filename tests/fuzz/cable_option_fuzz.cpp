// libFuzzer target: the command-line option parsers of upload and probe and
// the --cable and --chain value parsers. The input is the argument list, split at NUL
// bytes; its first byte says whether the command takes --capture (bit 0) and
// --track (bit 1).

#include "cable_args.h"
#include "cable_choice.h"
#include "cable_request.h"
#include "memory_file.h"
#include "sim_cable.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string_view> splitAtNul(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        parts.push_back(text.substr(start, end - start));
        if (end == text.size()) return parts;
        start = end + 1;
    }
}

// Parsed options written out again parse to the same options.
std::string writtenOut(const SimCableOptions& options) {
    std::vector<std::string> tokens;
    if (options.rate != 0) tokens.push_back("rate=" + std::to_string(options.rate));
    if (options.unplugAfter) tokens.push_back("unplug-after=" + std::to_string(*options.unplugAfter));
    if (options.absent) tokens.push_back("absent");
    std::string text;
    for (const std::string& token : tokens) text += (text.empty() ? "" : ",") + token;
    return text;
}

void checkSimOptions(std::string_view text) {
    std::string error;
    const std::optional<SimCableOptions> options = SimCableOptions::parse(text, error);
    if (!options) {
        require(!error.empty());
        return;
    }
    const std::optional<SimCableOptions> again = SimCableOptions::parse(writtenOut(*options), error);
    require(again && again->rate == options->rate && again->unplugAfter == options->unplugAfter &&
            again->absent == options->absent);
}

// An ftdi pick, written out again, parses to the same pick; a malformed one
// always says why; a clock is always one the divisor can reach.
void checkFtdiPick(std::string_view text) {
    std::string error;
    const std::optional<FtdiPick> pick = parseFtdiPick(text, error);
    if (!pick) {
        require(!error.empty());
        return;
    }
    require(!pick->tckHz || (*pick->tckHz > 0 && *pick->tckHz <= 30'000'000));
    std::string again;
    const auto add = [&again](const std::string& part) { again += (again.empty() ? "" : ",") + part; };
    if (pick->bus) add("bus=" + std::to_string(*pick->bus) + ",address=" + std::to_string(*pick->address));
    if (pick->channel) add(std::string("interface=") + (*pick->channel == FtdiChannel::A ? "A" : "B"));
    if (pick->serial) add("serial=" + *pick->serial);
    if (again.empty()) return;
    const std::optional<FtdiPick> reparsed = parseFtdiPick(again, error);
    require(reparsed && reparsed->serial == pick->serial && reparsed->bus == pick->bus &&
            reparsed->address == pick->address && reparsed->channel == pick->channel);
}

// A usb2 pick, written out again (serial last), parses to the same pick; a
// malformed one always says why.
void checkBlaster2Pick(std::string_view text) {
    std::string error;
    const std::optional<Blaster2Pick> pick = parseBlaster2Pick(text, error);
    if (!pick) {
        require(!error.empty());
        return;
    }
    require(pick->bus.has_value() == pick->address.has_value());
    require(!pick->firmware || (!pick->firmware->empty() && pick->firmware->find(',') == std::string::npos));
    std::string again;
    const auto add = [&again](const std::string& part) { again += (again.empty() ? "" : ",") + part; };
    if (pick->bus) add("bus=" + std::to_string(*pick->bus) + ",address=" + std::to_string(*pick->address));
    if (pick->firmware) add("firmware=" + *pick->firmware);
    if (pick->serial) add("serial=" + *pick->serial);
    if (again.empty()) return;
    const std::optional<Blaster2Pick> reparsed = parseBlaster2Pick(again, error);
    require(reparsed && reparsed->serial == pick->serial && reparsed->bus == pick->bus &&
            reparsed->address == pick->address && reparsed->firmware == pick->firmware);
}

void checkCableChoice(const std::string& option, const std::optional<ChainOption>& chain) {
    std::string error;
    const std::optional<CableChoice> choice = chooseCable(option, "", error, chain);
    require(choice.has_value() == error.empty());
    if (choice) require(choice->backend != nullptr && !choice->capture && (!chain || choice->chain != nullptr));
}

// A --chain value either parses within the limits or says why.
void checkChainOption(std::string_view text) {
    std::string error;
    const std::optional<ChainOption> chain = parseChainOption(text, error);
    if (!chain) {
        require(!error.empty());
        return;
    }
    require(!chain->target || (*chain->target >= 1 && *chain->target <= kMaxChainDevices));
    for (const IrLengthOverride& given : chain->irLengths) require(given.bits >= 2 && given.bits <= kMaxIrLength);
}

// A track number, written out again, parses to the same number; a malformed
// one always says why.
void checkTrackNumber(std::string_view text) {
    std::string error;
    const std::optional<int> track = parseTrackNumber(text, error);
    if (!track) {
        require(!error.empty());
        return;
    }
    require(*track >= 1 && parseTrackNumber(std::to_string(*track), error) == track);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return -1;
    const bool takesCapture = (data[0] & 1) != 0;
    const bool takesTrack = (data[0] & 2) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::vector<std::string_view> args = splitAtNul(text);

    std::string error;
    const std::optional<CableArgs> parsed = parseCableArgs(args, takesCapture, error, takesTrack);
    if (!parsed) {
        require(!error.empty());
    } else {
        require(!parsed->cable.empty());
        require(takesCapture || parsed->capture.empty());
        require(takesTrack || !parsed->track);
        require(!parsed->track || *parsed->track >= 1);
        for (const std::string& operand : parsed->operands) {
            require(std::find(args.begin(), args.end(), operand) != args.end());
        }
        checkCableChoice(parsed->cable, parsed->chain);
    }
    checkSimOptions(text);
    checkFtdiPick(text);
    checkBlaster2Pick(text);
    checkChainOption(text);
    checkTrackNumber(text);
    return 0;
}
