#include "cable_args.h"

#include <charconv>

namespace {

// The value of option `name` at args[i], advancing i past a separate value.
// Nothing when `arg` is not that option; `missing` set when it is, but
// without a value or with an empty one.
std::optional<std::string_view> optionValue(std::span<const std::string_view> args, std::size_t& i,
                                            std::string_view name, bool& missing) {
    const std::string_view arg = args[i];
    std::string_view value;
    if (arg == name) {
        if (i + 1 < args.size()) value = args[++i];
    } else if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
        value = arg.substr(name.size() + 1);
    } else {
        return std::nullopt;
    }
    missing = value.empty();
    return value;
}

}  // namespace

std::optional<int> parseTrackNumber(std::string_view text, std::string& error) {
    int value = 0;
    const char* end = text.data() + text.size();
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    const auto [stop, code] = std::from_chars(text.data(), end, value);
    if (!digits || code != std::errc() || stop != end || value < 1) {
        error = "--track needs a number from 1 on, not '" + std::string(text) + "'";
        return std::nullopt;
    }
    return value;
}

std::optional<CableArgs> parseCableArgs(std::span<const std::string_view> args, bool takesCapture,
                                        std::string& error, bool takesTrack) {
    CableArgs result;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!optionsEnded) {
            if (arg == "--") {
                optionsEnded = true;
                continue;
            }
            if (arg == "--help" || arg == "-h") {
                result.help = true;
                return result;
            }
            bool chainMissing = false;
            if (const std::optional<std::string_view> chain = optionValue(args, i, "--chain", chainMissing)) {
                std::string reason;
                if (!chainMissing) result.chain = parseChainOption(*chain, reason);
                if (!result.chain) {
                    error = chainMissing ? "--chain needs a value"
                                         : reason;
                    return std::nullopt;
                }
                continue;
            }
            bool trackMissing = false;
            if (const std::optional<std::string_view> track =
                    takesTrack ? optionValue(args, i, "--track", trackMissing) : std::nullopt) {
                if (trackMissing) {
                    error = "--track needs a value";
                    return std::nullopt;
                }
                result.track = parseTrackNumber(*track, error);
                if (!result.track) return std::nullopt;
                continue;
            }
            if (arg == "--fast") {
                result.fast = true;
                continue;
            }
            const struct {
                std::string_view name;
                std::string* target;  // null: not an option of this command
            } options[] = {{"--cable", &result.cable}, {"--capture", takesCapture ? &result.capture : nullptr}};
            bool taken = false;
            for (const auto& option : options) {
                bool missing = false;
                const std::optional<std::string_view> value =
                    option.target ? optionValue(args, i, option.name, missing) : std::nullopt;
                if (!value) continue;
                if (missing) {
                    error = std::string(option.name) + " needs a value";
                    return std::nullopt;
                }
                *option.target = *value;
                taken = true;
                break;
            }
            if (taken) continue;
            if (arg.size() > 1 && arg.front() == '-') {
                error = "unknown option '" + std::string(arg) + "'";
                return std::nullopt;
            }
        }
        result.operands.emplace_back(arg);
    }
    return result;
}
