#pragma once
// The options upload and probe share: --cable VALUE (or --cable=VALUE),
// --chain VALUE the same way (see chain_option.h),
// --capture the same way where the command takes it, --fast, --help, and --
// to end the options. Everything else is an operand for the command to judge.

#include "chain_option.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct CableArgs {
    std::string cable = "auto";
    std::string capture;
    std::optional<ChainOption> chain;  // none: the cable kind's default
    std::vector<std::string> operands;
    bool fast = false;  // --fast: payload in the packed wire form
    bool help = false;  // --help or -h came before any error
};

// Null with `error` set on a usage error: an option without a value or with
// an empty one, a malformed --chain value, or an unknown option.
std::optional<CableArgs> parseCableArgs(std::span<const std::string_view> args, bool takesCapture,
                                        std::string& error);
