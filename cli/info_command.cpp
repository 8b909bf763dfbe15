// travik-cli info FILE: stages FILE exactly as a drop onto the window does and
// prints what the information field would then show.

#include "commands.h"

#include "archive_reader.h"
#include "cable_args.h"
#include "spc_file.h"
#include "staging.h"
#include "terminal_text.h"

#include <cstdio>
#include <optional>
#include <string>

#include <unistd.h>

namespace {

constexpr char kInfoUsage[] =
    "Usage: travik-cli info FILE\n"
    "\n"
    "Stages FILE as a drop onto the window would and prints the information\n"
    "text, with its CR LF line ends, byte for byte. ROM images are taken only\n"
    "when a file named Travik.ini is in the current directory; otherwise SPC\n"
    "files only. On a terminal, control characters other than CR, LF and TAB\n"
    "are shown escaped (ESC as \\033).\n"
    "\n"
    "Exit status: 0 staged, 1 nothing staged, 2 usage error.\n";

int usageError(const char* message) {
    std::fprintf(stderr, "travik-cli: info: %s\n%s", message, kInfoUsage);
    return 2;
}

bool writeAll(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
}

// Prints `text` as the field would show it; on a terminal, tag bytes must
// not drive it.
bool show(const std::string& text) {
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    if (writeAll(terminal ? escapeControls(text, LineControls::Keep) : text)) return true;
    std::perror("travik-cli: info: writing the information text");
    return false;
}

void complain(std::string_view file, const std::string& text) {
    std::fprintf(stderr, "travik-cli: info: %s: %s\n", escapeControls(file).c_str(), escapeControls(text).c_str());
}

// Each SPC file of the archive (or the one asked for): its name, then its
// text. Nothing when `file` is no archive we read.
std::optional<int> showArchive(std::string_view file, std::optional<int> track) {
    if (!isArchiveFile(std::string(file))) return std::nullopt;
    const bool spcOnly = spcOnlyVariant();
    const std::optional<ArchiveContents> contents = readArchive(std::string(file), archiveLimits(spcOnly));
    if (!contents) return std::nullopt;
    for (const std::string& note : contents->notes) complain(file, "note: " + note);
    const int count = static_cast<int>(contents->spcFiles.size());
    const int first = track.value_or(1);
    const int last = track || count == 0 ? first : count;
    SpcFile spc;
    RomImage rom;
    for (int number = first; number <= last; ++number) {
        const DropResult result = stageArchiveMember(*contents, number, spc, rom);
        if (!result.staged()) {
            complain(file, result.reason());
            return 1;
        }
        if (!show(escapeControls(result.member) + "\r\n" + result.infoText)) return 1;
    }
    return 0;
}

}  // namespace

int runInfo(std::span<const std::string_view> args) {
    std::string_view file;
    std::optional<int> track;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            std::fputs(kInfoUsage, stdout);
            return 0;
        }
        if (!optionsEnded && (arg == "--track" || arg.starts_with("--track="))) {
            const bool joinedValue = arg != "--track";
            if (!joinedValue && i + 1 == args.size()) return usageError("--track needs a value");
            std::string error;
            track = parseTrackNumber(joinedValue ? arg.substr(8) : args[++i], error);
            if (!track) return usageError(error.c_str());
        } else if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.size() > 1 && arg.front() == '-') {
            return usageError("unknown option");
        } else if (file.empty() && !arg.empty()) {
            file = arg;
        } else {
            return usageError(arg.empty() ? "empty file name" : "one FILE only");
        }
    }
    if (file.empty()) return usageError("no FILE given");
    if (const std::optional<int> shown = showArchive(file, track)) return *shown;

    SpcFile spc;
    RomImage rom;
    const DropResult result = stageDroppedFile(std::string(file), spcOnlyVariant(), spc, rom, track.value_or(1));
    // Exactly what the field would show, whether or not anything was staged.
    if (!show(result.infoText)) return 1;
    if (result.staged()) return 0;
    complain(file, result.reason());
    return 1;
}
