#pragma once
// Archives of our own files for the tests, made at test time: RAR with the
// stored RAR writer, zip and 7z with bsdtar (the test is skipped when it is
// not installed).

#include "rar_writer.h"
#include "scratch_dir.h"

#include <string>
#include <vector>

enum class SetFormat { Rar, Zip, SevenZip };

const char* formatName(SetFormat format);

// True when the format can be written on this machine.
bool canWrite(SetFormat format);

// Writes `members` into the archive `name` in `dir`, in the order given, and
// returns its path. Extra bsdtar options (encryption) go in `options`.
std::string writeSet(const ScratchDir& dir, const std::string& name, SetFormat format,
                     const std::vector<RarMember>& members, const std::vector<std::string>& options = {});

// The folder with the libarchive test archives.
std::string fixturePath(const std::string& name);
