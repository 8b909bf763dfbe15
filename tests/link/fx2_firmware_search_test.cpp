// Where the USB-Blaster II's firmware is looked for, in a scratch tree
// standing in for the home folder and /opt. The firmware files are empty
// stand-ins: the search only finds them.

#include "blaster2_firmware.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Fixture giving each test its own scratch tree, with `home` and `opt` folders inside it that do
// not exist until something is installed there. `places()` reads `m_home` and `m_opt` at call
// time, so a test that points `m_home` elsewhere (as the glob test does) must do so before calling
// `install` or `places`.
class FirmwareSearchTest : public ::testing::Test {
protected:
    // Installs the firmware under `root`/`relative`/quartus/linux64 and
    // returns the file's path.
    std::string install(const fs::path& root, const std::string& relative) const {
        // Example: root `<scratch>/home` and relative `intelFPGA_lite/21.1` give
        // `<scratch>/home/intelFPGA_lite/21.1/quartus/linux64`.
        const fs::path folder = root / relative / "quartus" / "linux64";
        fs::create_directories(folder);
        const fs::path file = folder / "blaster_6810.hex";
        // `m_dir.write` takes a path relative to the scratch root, so the absolute file path is
        // made relative first. The file is written empty because only its presence as a file is
        // checked.
        m_dir.write(fs::relative(file, m_dir.path()).string(), {});
        // The absolute path is returned so tests can compare it directly with `search.path`.
        return file.string();
    }

    // Neither of the two optional places is set, so the search falls back to the home and /opt
    // trees. That is also why the not-found message reports QUARTUS_ROOTDIR as not set.
    FirmwarePlaces places() const { return {std::nullopt, std::nullopt, m_home.string(), m_opt.string()}; }

    // This must be declared before `m_home` and `m_opt`, because their initializers call
    // `m_dir.path()` and members are initialized in declaration order.
    ScratchDir m_dir;
    fs::path m_home = m_dir.path() / "home";
    fs::path m_opt = m_dir.path() / "opt";
};

struct InstallCase {
    const char* what;
    std::vector<std::string> home;  // version folders installed under the home folder
    std::vector<std::string> opt;   // and under /opt
    // The expected folder is relative to the scratch root, not to the home or opt folder, which is
    // why it carries the "home/" or "opt/" prefix.
    std::string expected;           // "home/..." or "opt/...", the one found
};

TEST_F(FirmwareSearchTest, TriesTheNewestInstalledVersionFirst) {
    // Together the cases fix the order. The highest version wins whichever tree it is in; digit
    // runs compare by value (9.1 below 18.1); a service-pack suffix beats the bare version; on a
    // tie, home beats /opt and intelFPGA beats altera.
    const std::vector<InstallCase> cases = {
        {"two versions", {"intelFPGA_lite/18.1", "intelFPGA_lite/21.1"}, {}, "home/intelFPGA_lite/21.1"},
        {"9.1 is older than 18.1", {"altera/9.1", "intelFPGA/18.1"}, {}, "home/intelFPGA/18.1"},
        {"newest under /opt", {"intelFPGA_lite/21.1"}, {"intelFPGA_pro/23.4", "altera/13.0sp1"}, "opt/intelFPGA_pro/23.4"},
        {"service pack", {}, {"altera/13.0", "altera/13.0sp1"}, "opt/altera/13.0sp1"},
        {"same version: home first", {"intelFPGA_lite/20.1"}, {"intelFPGA_lite/20.1"}, "home/intelFPGA_lite/20.1"},
        {"same version: intelFPGA before altera", {"altera_lite/20.1", "intelFPGA_lite/20.1"}, {}, "home/intelFPGA_lite/20.1"},
    };
    for (const InstallCase& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one fixture, so both trees are emptied before each case; `remove_all` on
        // a folder that is not there simply removes nothing.
        fs::remove_all(m_home);
        fs::remove_all(m_opt);
        for (const std::string& version : c.home) install(m_home, version);
        for (const std::string& version : c.opt) install(m_opt, version);
        const FirmwareSearch search = findBlaster2Firmware(places());
        // ASSERT stops the test at the first case where nothing is found and prints the search's
        // own explanation.
        ASSERT_TRUE(search.path.has_value()) << search.message;
        EXPECT_EQ(*search.path, (m_dir.path() / c.expected / "quartus/linux64/blaster_6810.hex").string());
    }
}

// Both 22.1 and 23.1 are newer than 18.1, yet neither has a regular file at the firmware's path,
// so the search must go past them to the older install.
TEST_F(FirmwareSearchTest, SkipsAVersionWithoutTheFile) {
    const std::string older = install(m_home, "intelFPGA_lite/18.1");
    fs::create_directories(m_home / "intelFPGA_lite/22.1/quartus/linux64");
    // A folder with the file's name is no firmware either.
    fs::create_directories(m_home / "intelFPGA_lite/23.1/quartus/linux64/blaster_6810.hex");
    EXPECT_EQ(findBlaster2Firmware(places()).path, older);
}

TEST_F(FirmwareSearchTest, TakesTheHomeFolderLiterallyInPatterns) {
    // The bracket, star and question mark are glob characters; the search must still find the file
    // under this literal folder name rather than treat it as a pattern.
    m_home = m_dir.path() / "ho[me]*?";
    const std::string found = install(m_home, "intelFPGA/18.1");
    EXPECT_EQ(findBlaster2Firmware(places()).path, found);
}

TEST_F(FirmwareSearchTest, QuartusRootDirWinsOverNewerInstalls) {
    install(m_home, "intelFPGA_pro/24.1");
    const std::string chosen = install(m_dir.path(), "tools/q18");
    // Both spellings of the root, with and without a trailing slash, must resolve to the same file
    // under `linux64`, ahead of the newer 24.1 install in home.
    for (const std::string root : {"tools/q18/quartus", "tools/q18/quartus/"}) {
        FirmwarePlaces given = places();
        given.quartusRootDir = (m_dir.path() / root).string();
        EXPECT_EQ(findBlaster2Firmware(given).path, chosen) << root;
    }
}

TEST_F(FirmwareSearchTest, QuartusRootDirWithoutTheFileFallsBackToInstalls) {
    const std::string installed = install(m_opt, "intelFPGA/20.1");
    FirmwarePlaces given = places();
    given.quartusRootDir = (m_dir.path() / "gone/quartus").string();
    const FirmwareSearch search = findBlaster2Firmware(given);
    EXPECT_EQ(search.path, installed);
    ASSERT_FALSE(search.looked.empty());
    // The missing root's candidate is still recorded, and it is recorded first, before the install
    // patterns that found the file.
    EXPECT_EQ(search.looked.front(), (m_dir.path() / "gone/quartus/linux64/blaster_6810.hex").string());
}

TEST_F(FirmwareSearchTest, AnExplicitPathWinsAndIsTheOnlyPlaceLooked) {
    install(m_home, "intelFPGA_lite/21.1");
    FirmwarePlaces given = places();
    given.quartusRootDir = install(m_dir.path(), "q/x");
    // The explicit path is tried ahead of the root folder and the installs in home, all of which
    // hold a firmware file.
    given.explicitPath = m_dir.write("mine.hex", {});
    EXPECT_EQ(findBlaster2Firmware(given).path, given.explicitPath);

    // This file is never written. The search must fail without falling back, list only this one
    // path, and name the cable option and the system's error text in its message.
    given.explicitPath = m_dir.file("absent.hex");
    const FirmwareSearch search = findBlaster2Firmware(given);
    EXPECT_FALSE(search.path.has_value());
    EXPECT_EQ(search.looked, std::vector<std::string>{*given.explicitPath});
    EXPECT_NE(search.message.find("usb2:firmware=" + *given.explicitPath), std::string::npos) << search.message;
    EXPECT_NE(search.message.find("No such file or directory"), std::string::npos) << search.message;
}

TEST_F(FirmwareSearchTest, NothingFoundListsEveryPlaceAndTheWaysOut) {
    // A version folder that has no `linux64` leaves nothing for the search to find.
    fs::create_directories(m_home / "intelFPGA_lite/21.1/quartus");
    const std::string home = m_home.string();
    const std::string opt = m_opt.string();
    // Places are expected in this order: root, then home (intelFPGA before altera), then /opt in
    // the same order. The message must list each one on its own line, indented two spaces.
    const std::vector<std::string> expectedPlaces = {
        "$QUARTUS_ROOTDIR/linux64/blaster_6810.hex (QUARTUS_ROOTDIR is not set)",
        home + "/intelFPGA*/*/quartus/linux64/blaster_6810.hex",
        home + "/altera*/*/quartus/linux64/blaster_6810.hex",
        opt + "/intelFPGA*/*/quartus/linux64/blaster_6810.hex",
        opt + "/altera*/*/quartus/linux64/blaster_6810.hex",
    };
    const FirmwareSearch search = findBlaster2Firmware(places());
    EXPECT_FALSE(search.path.has_value());
    EXPECT_EQ(search.looked, expectedPlaces);
    for (const std::string& place : expectedPlaces)
        EXPECT_NE(search.message.find("  " + place + "\n"), std::string::npos) << place << "\n" << search.message;
    for (const char* part : {"blaster_6810.hex", "--cable usb2:firmware=PATH", "QUARTUS_ROOTDIR to"})
        EXPECT_NE(search.message.find(part), std::string::npos) << part << "\n" << search.message;
}

TEST_F(FirmwareSearchTest, WithoutAHomeFolderOnlyTheSystemPlacesAreSearched) {
    FirmwarePlaces given = places();
    given.home.clear();
    const FirmwareSearch search = findBlaster2Firmware(given);
    // With no home folder there are three places: the root candidate, then the two /opt patterns,
    // so index 1 is the intelFPGA pattern under /opt.
    ASSERT_EQ(search.looked.size(), 3u);
    EXPECT_EQ(search.looked[1], m_opt.string() + "/intelFPGA*/*/quartus/linux64/blaster_6810.hex");
}

TEST(FirmwareVersionOrderTest, ComparesDigitRunsByValue) {
    struct Case {
        const char* left;
        const char* right;
        bool leftNewer;
    };
    const std::vector<Case> cases = {
        {"21.1", "18.1", true},    {"9.1", "18.1", false},   {"18.1", "9.1", true},
        {"21.1.1", "21.1", true},  {"13.0sp1", "13.0", true}, {"13.0", "13.0sp1", false},
        {"21.1", "21.1", false},   {"23.4", "23.10", false},
    };
    // Digit runs compare as numbers, so 23.10 is newer than 23.4. A longer version or a suffix
    // makes the left one newer, and equal versions are not newer.
    for (const Case& c : cases) EXPECT_EQ(newerVersionFirst(c.left, c.right), c.leftNewer) << c.left << " vs " << c.right;
}

}  // namespace
