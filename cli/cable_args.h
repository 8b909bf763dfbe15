#pragma once
// The options upload and probe share: --cable VALUE (or --cable=VALUE),
// --chain VALUE the same way (see chain_option.h), --track N where taken,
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
    std::optional<int> track;  // --track N: the archive's Nth SPC file, from 1
    bool fast = false;  // --fast: payload in the packed wire form
    bool help = false;  // --help or -h came before any error
};

// Null with `error` set on a usage error: an option without a value or with
// an empty one, a malformed --chain or --track value, or an unknown option.
// --track is an option only where the command takes it.
std::optional<CableArgs> parseCableArgs(std::span<const std::string_view> args, bool takesCapture,
                                        std::string& error, bool takesTrack = false);

// A --track value: decimal digits only, from 1 up to what an int holds.
// Null with `error` set otherwise.
std::optional<int> parseTrackNumber(std::string_view text, std::string& error);
