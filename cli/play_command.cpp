// travik-cli play: the jukebox. Uploads SPC files one after another through
// the cable and gives each its tagged play time before the next.

#include "commands.h"

#include "cable_args.h"
#include "cable_choice.h"
#include "cable_track_uploader.h"
#include "jukebox_io.h"
#include "terminal_text.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr char kPlayUsage[] =
    "Usage: travik-cli play [--cable usb|sim[:OPTS]] [--chain CHAIN] [--fast] [--seconds N]\n"
    "                       [--shuffle [--seed N]] [--repeat] FILE|DIR|ARCHIVE|PLAYLIST...\n"
    "\n"
    "Uploads the SPC files one after another; each plays for the length its tag\n"
    "gives (plus the fade) before the next is uploaded. A folder gives its .spc\n"
    "files in name order; an archive (RAR or .rsn, 7z, zip) its SPC files in\n"
    "name order; an .m3u or .m3u8 playlist its entries, with its #EXTINF\n"
    "lengths over the tag's. Anything else, ROM images included, is skipped.\n"
    "\n"
    "  --cable usb          the USB-Blaster (default)\n"
    "  --cable sim[:OPTS]   the simulated board\n"
    "  --chain CHAIN        how the JTAG chain is taken, as for upload (auto, single,\n"
    "                       target=N, irlen=IDCODE:BITS)\n"
    "  --fast               send each SPC image in the packed wire form, as upload\n"
    "                       --fast does\n"
    "  --seconds N          play time of a file whose tag gives none (default 180)\n"
    "  --shuffle            play in a random order; --seed N repeats an order\n"
    "  --repeat             start again after the last file\n"
    "\n"
    "Keys on a terminal: n next, p previous, r replay, q quit. Ctrl-C quits\n"
    "once the current upload is done.\n"
    "\n"
    "Exit status: 0 the list ran out or you quit, 1 cable missing, an upload\n"
    "failed or nothing to play, 2 usage error.\n";

constexpr long long kLongestSeconds = 24 * 60 * 60;

struct PlayOptions {
    JukeboxOptions jukebox;
    std::optional<std::uint32_t> seed;
    std::vector<std::string_view> rest;  // for the shared cable options
};

int usageError(const std::string& message) {
    std::fprintf(stderr, "travik-cli: play: %s\n%s", escapeControls(message).c_str(), kPlayUsage);
    return 2;
}

std::optional<long long> wholeNumber(std::string_view text, long long most) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty() || value < 0 || value > most) {
        return std::nullopt;
    }
    return value;
}

// Takes the options of play itself out of `args`; the rest (--cable, --fast,
// --help, operands) goes on to the shared parser. Empty `error` means fine.
PlayOptions takePlayOptions(std::span<const std::string_view> args, std::string& error) {
    PlayOptions options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
        const std::string_view arg = args[i];
        if (optionsEnded || arg == "--") {
            optionsEnded = true;
            options.rest.push_back(arg);
            continue;
        }
        const auto valueOf = [&](std::string_view name) -> std::optional<std::string_view> {
            if (arg == name) {
                if (i + 1 < args.size()) return args[++i];
                return std::string_view();
            }
            if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=') {
                return arg.substr(name.size() + 1);
            }
            return std::nullopt;
        };
        if (arg == "--shuffle") {
            options.jukebox.shuffle = true;
        } else if (arg == "--repeat") {
            options.jukebox.repeat = true;
        } else if (const auto seconds = valueOf("--seconds")) {
            const auto value = wholeNumber(*seconds, kLongestSeconds);
            if (!value) error = "--seconds needs a whole number of seconds from 0 to 86400";
            else options.jukebox.untaggedLength = std::chrono::seconds(*value);
        } else if (const auto seed = valueOf("--seed")) {
            const auto value = wholeNumber(*seed, 0xFFFFFFFFLL);
            if (!value) error = "--seed needs a whole number from 0 to 4294967295";
            else options.seed = static_cast<std::uint32_t>(*value);
        } else {
            options.rest.push_back(arg);
        }
    }
    return options;
}

}  // namespace

int runPlay(std::span<const std::string_view> args) {
    std::string error;
    PlayOptions options = takePlayOptions(args, error);
    if (!error.empty()) return usageError(error);
    const std::optional<CableArgs> parsed = parseCableArgs(options.rest, false, error);
    if (!parsed) return usageError(error);
    if (parsed->help) {
        std::fputs(kPlayUsage, stdout);
        return 0;
    }
    if (parsed->operands.empty()) return usageError("no FILE or DIR given");
    for (const std::string& operand : parsed->operands) {
        if (operand.empty()) return usageError("empty file name");
    }
    if (options.seed && !options.jukebox.shuffle) return usageError("--seed goes with --shuffle");
    options.jukebox.seed = options.seed.value_or(std::random_device{}());

    const std::optional<CableChoice> choice = chooseCable(parsed->cable, "", error, parsed->chain);
    if (!choice) return usageError(error);

    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    StreamView view(stdout, terminal, stderr);
    const std::vector<Track> tracks =
        buildPlaylist(parsed->operands, [&view](const std::string& text) { view.note(text); });

    selectCableBackend(choice->backend);
    CableTrackUploader uploader(parsed->fast ? WireForm::Packed : WireForm::Plain);
    TerminalControls controls(STDIN_FILENO);
    const int result = runJukebox(tracks, options.jukebox, uploader, controls, view);
    selectCableBackend(nullptr);
    return result;
}
