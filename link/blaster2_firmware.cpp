/*
 * Finds the USB-Blaster II firmware file in one of three ways. An explicit path is tried alone.
 * Otherwise the Quartus root folder is tried, then glob matches under home and the opt folder,
 * newest version first. findBlaster2Firmware drives the order and records every place checked in
 * `looked` for the failure message. A candidate counts only when stat shows a regular file.
 * GlobMatches owns each glob result, and escapedForGlob keeps a base folder literal while the
 * install and version parts stay wildcards.
 */
#include "blaster2_firmware.h"

#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

// Owns glob(3)'s result.
class GlobMatches {
public:
    // Any nonzero glob return, including no match, leaves m_ok false and paths() empty.
    explicit GlobMatches(const std::string& pattern) {
        m_ok = ::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &m_glob) == 0;
    }
    ~GlobMatches() { ::globfree(&m_glob); }
    GlobMatches(const GlobMatches&) = delete;
    GlobMatches& operator=(const GlobMatches&) = delete;

    // The path strings are copied out, so they outlive the glob result.
    std::vector<std::string> paths() const {
        if (!m_ok) return {};
        return {m_glob.gl_pathv, m_glob.gl_pathv + m_glob.gl_pathc};
    }

private:
    glob_t m_glob{};
    bool m_ok = false;
};

// A folder name taken literally inside a glob pattern.
std::string escapedForGlob(const std::string& text) {
    // Example: "/home/a*b" becomes "/home/a\*b".
    std::string escaped;
    for (const char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// "/opt//" becomes "/opt", while a lone "/" is kept. The tail appended after it then adds only one
// slash.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Empty when `path` is a regular file (links followed), else Linux's reason.
std::string whyNotRegular(const std::string& path) {
    // stat follows links. For a directory, the reason is the text of EISDIR.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
    if (!S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    return {};
}

struct Candidate {
    std::string path;
    std::string version;  // the folder between the install folder and quartus/
};

// Every match of the usual install places, newest version first.
std::vector<Candidate> installedCandidates(const FirmwarePlaces& places, std::vector<std::string>& looked) {
    // Home comes first and the opt folder second. An empty home is skipped.
    std::vector<std::string> bases;
    if (!places.home.empty()) bases.push_back(withoutTrailingSlashes(places.home));
    bases.push_back(withoutTrailingSlashes(places.optDir));
    std::vector<Candidate> candidates;
    for (const std::string& base : bases) {
        for (const char* install : {"intelFPGA*", "altera*"}) {
            const std::string tail = std::string("/") + install + "/*/quartus/linux64/" + kBlaster2FirmwareName;
            // The pattern is recorded unescaped, as the user would type it.
            looked.push_back(base + tail);
            for (const std::string& match : GlobMatches(escapedForGlob(base) + tail).paths()) {
                // Three parent steps from .../intelFPGA_lite/21.1/quartus/linux64/blaster_6810.hex
                // reach the 21.1 folder.
                const std::filesystem::path versionDir = std::filesystem::path(match).parent_path().parent_path().parent_path();
                candidates.push_back({match, versionDir.filename().string()});
            }
        }
    }
    // glob(3) gives each pattern's matches in name order; the places' order
    // breaks ties between equal versions.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& left, const Candidate& right) {
        // The stable sort keeps insertion order for equal versions: home before the opt folder,
        // and intelFPGA before altera.
        return newerVersionFirst(left.version, right.version);
    });
    return candidates;
}

std::string notFoundMessage(const std::vector<std::string>& looked) {
    std::string message = std::string("The USB-Blaster II needs its firmware, the file ") + kBlaster2FirmwareName +
                          " of an Intel Quartus Prime or Quartus Programmer installation, and none was found."
                          " Looked at:\n";
    for (const std::string& place : looked) message += "  " + place + "\n";
    message += "Point Travik at it with --cable usb2:firmware=PATH, or set QUARTUS_ROOTDIR to the"
               " installation's quartus folder (the one holding linux64/).";
    return message;
}

}  // namespace

bool newerVersionFirst(const std::string& left, const std::string& right) {
    // strverscmp returns a positive value when left sorts after right. So "21.1" against "9.1" is
    // true, and the larger version comes first.
    return ::strverscmp(left.c_str(), right.c_str()) > 0;
}

FirmwareSearch findBlaster2Firmware(const FirmwarePlaces& places) {
    FirmwareSearch search;
    // An explicit path is the only place tried, whether or not it is usable.
    if (places.explicitPath) {
        search.looked.push_back(*places.explicitPath);
        const std::string reason = whyNotRegular(*places.explicitPath);
        if (reason.empty()) {
            search.path = places.explicitPath;
        } else {
            search.message = "The USB-Blaster II firmware given with --cable usb2:firmware=" + *places.explicitPath +
                             " cannot be used: " + reason + ". Give the path of " + kBlaster2FirmwareName +
                             ", found in a Quartus installation's quartus/linux64 folder.";
        }
        return search;
    }
    const std::string fromRoot = std::string("/linux64/") + kBlaster2FirmwareName;
    // If the file is not under the root folder, the search falls through to the install places. An
    // unset root is noted in `looked`.
    if (places.quartusRootDir && !places.quartusRootDir->empty()) {
        const std::string path = withoutTrailingSlashes(*places.quartusRootDir) + fromRoot;
        search.looked.push_back(path);
        if (whyNotRegular(path).empty()) {
            search.path = path;
            return search;
        }
    } else {
        search.looked.push_back("$QUARTUS_ROOTDIR" + fromRoot + " (QUARTUS_ROOTDIR is not set)");
    }
    // The candidates are sorted, so the first regular file found is the newest version.
    for (const Candidate& candidate : installedCandidates(places, search.looked)) {
        if (whyNotRegular(candidate.path).empty()) {
            search.path = candidate.path;
            return search;
        }
    }
    search.message = notFoundMessage(search.looked);
    return search;
}
