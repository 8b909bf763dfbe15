#include "archive_sets.h"

#include "cli_runner.h"
#include "media_fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

const char* formatName(SetFormat format) {
    switch (format) {
        case SetFormat::Rar: return "rar";
        case SetFormat::Zip: return "zip";
        case SetFormat::SevenZip: return "7z";
    }
    return "?";
}

bool canWrite(SetFormat format) {
    return format == SetFormat::Rar || std::system("command -v bsdtar >/dev/null 2>&1") == 0;
}

std::string writeSet(const ScratchDir& dir, const std::string& name, SetFormat format,
                     const std::vector<RarMember>& members, const std::vector<std::string>& options) {
    if (format == SetFormat::Rar) return dir.write(name, storedRar(members));
    // The members go into a folder of their own, named in the given order.
    const std::filesystem::path staging = dir.path() / (name + ".members");
    std::filesystem::create_directories(staging);
    std::vector<std::string> args = {"bsdtar"};
    args.insert(args.end(), options.begin(), options.end());
    if (format == SetFormat::Zip) args.insert(args.end(), {"--format", "zip"});
    if (format == SetFormat::SevenZip) args.insert(args.end(), {"--format", "7zip"});
    args.insert(args.end(), {"-cf", dir.file(name)});
    for (const RarMember& member : members) {
        writeFile((staging / member.name).string(), member.data);
        args.push_back(member.name);
    }
    const CliResult made = runCli({"/usr/bin/env", args, dir.path(), staging});
    if (made.exitCode != 0) throw std::runtime_error("bsdtar failed: " + made.err);
    return dir.file(name);
}

std::string fixturePath(const std::string& name) { return std::string(TRAVIK_ARCHIVE_FIXTURES) + "/" + name; }
