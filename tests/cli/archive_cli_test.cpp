// travik-cli info, upload and play over SPC sets in archives, as programs.
#include "archive_sets.h"
#include "cli_runner.h"
#include "media_fixtures.h"
#include "pattern_bytes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

CliResult run(const ScratchDir& dir, const std::vector<std::string>& args) {
    return runCli(CliCommand{TRAVIK_CLI_PATH, args, dir.path(), dir.path()});
}

// The SHA-256 of the SPC image the board gets: the first 65,920 bytes.
std::string imageSha256(const Bytes& file) {
    unsigned char digest[32];
    unsigned int size = 0;
    EVP_Digest(file.data(), 65920, digest, &size, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

Bytes song(const char* title) { return SpcImage().set(0x23, {27}).set(0x4E, "Set").set(0x2E, title).bytes(); }

std::string summary(const char* title) {
    return std::string("Game : Set\r\nTitle : ") + title + "\r\nArtist : \r\nComment : \r\nTagType : other\r\n";
}

class ArchiveCli : public testing::Test {
protected:
    // Stored out of order; the escape byte in a name must not reach the
    // terminal raw.
    std::string writeRsn() {
        return writeSet(m_dir, "set.rsn", SetFormat::Rar,
                        {{"2 two.spc", song("Two")}, {"1\033[31m.spc", song("One")}, {"readme.txt", {'r'}}});
    }
    ScratchDir m_dir;
};

TEST_F(ArchiveCli, InfoPrintsEachSpcFileByNameInNameOrder) {
    const std::string rsn = writeRsn();
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"info", rsn}, "1\\033[31m.spc\r\n" + summary("One") + "2 two.spc\r\n" + summary("Two")},
        {{"info", "--track", "2", rsn}, "2 two.spc\r\n" + summary("Two")},
        {{"info", "--track=1", rsn}, "1\\033[31m.spc\r\n" + summary("One")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const CliResult result = run(m_dir, c.args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.out);
    }
}

// The second SPC file reaches the board, from the bytes read with the
// archive: the board's SHA-256 is that of the member's image.
TEST_F(ArchiveCli, UploadTrackTwoSendsTheSecondSpcFile) {
    const Bytes first = spcFileBytes(11), second = spcFileBytes(12);
    const std::string zip = canWrite(SetFormat::Zip) ? "set.zip" : "set.rar";
    const std::string path = writeSet(m_dir, zip, canWrite(SetFormat::Zip) ? SetFormat::Zip : SetFormat::Rar,
                                      {{"b.spc", second}, {"a.spc", first}});
    for (const auto& [track, bytes] : {std::pair{"1", first}, std::pair{"2", second}}) {
        SCOPED_TRACE(track);
        const CliResult result = run(m_dir, {"upload", "--cable", "sim", "--track", track, path});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("sha256: " + imageSha256(bytes) + "\n"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("image: SPC\n"), std::string::npos);
    }
}

// A malformed --track is a usage error (2); a track the archive does not
// hold, or any but 1 for a plain file, stages nothing (1).
TEST_F(ArchiveCli, TrackNumbersAreCheckedForBothCommands) {
    const std::string rsn = writeRsn();
    const std::string plain = m_dir.write("plain.spc", song("Alone"));
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* errMentions;
    } cases[] = {
        {{"upload", "--cable", "sim", "--track", "0", rsn}, 2, "--track needs a number"},
        {{"upload", "--cable", "sim", "--track", "x2", rsn}, 2, "--track needs a number"},
        {{"upload", "--cable", "sim", "--track", "99999999999", rsn}, 2, "--track needs a number"},
        {{"upload", "--cable", "sim", "--track", rsn}, 2, "--track needs a number"},
        {{"info", "--track", "-1", rsn}, 2, "--track needs a number"},
        {{"info", rsn, "--track"}, 2, "--track needs a value"},
        {{"upload", "--cable", "sim", "--track", "3", rsn}, 1, "track 3 asked for, 2 SPC files in it"},
        {{"info", "--track", "3", rsn}, 1, "track 3 asked for, 2 SPC files in it"},
        {{"upload", "--cable", "sim", "--track", "2", plain}, 1, "not an archive"},
        {{"probe", "--track", "1"}, 2, "unknown option '--track'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CliResult result = run(m_dir, c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.errMentions), std::string::npos) << result.err;
        EXPECT_EQ(result.out.find("image: SPC"), std::string::npos) << "nothing may be sent";
    }
}

// The 20 MB member is refused with a note and nothing staged; an encrypted
// set says so.
TEST_F(ArchiveCli, LimitsAreReportedWithTheSystemsOwnTexts) {
    const std::string bomb = fixturePath("rar4-20mb-member.rar");
    const CliResult result = run(m_dir, {"info", bomb});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("too large for an SPC file"), std::string::npos) << result.err;
    const std::string locked = m_dir.write("locked.rsn", storedRar({{"a.spc", song("A"), true}}));
    const CliResult encrypted = run(m_dir, {"upload", "--cable", "sim", locked});
    EXPECT_EQ(encrypted.exitCode, 1);
    EXPECT_NE(encrypted.err.find("encrypted archives are not supported"), std::string::npos) << encrypted.err;
}

}  // namespace
