#include "capture_cable.h"

#include "ft.h"
#include "pattern_bytes.h"
#include "recording_cable.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

TEST(CaptureCableTest, RecordsEveryWriteAsHandedAndPassesItOn) {
    const ScratchDir dir;
    auto inner = std::make_shared<RecordingBackend>();
    CaptureCableBackend capture(inner, dir.file("session.cap"));
    std::string detail;
    std::unique_ptr<CableSession> session = capture.open(kCableDescription, detail);
    ASSERT_NE(session, nullptr) << detail;
    EXPECT_EQ(inner->lastDescription, "USB-Blaster");

    const std::vector<Bytes> handed = {{0x2E, 0x2F}, {}, patternBytes(131072, 1), {0x81, 0x00}};
    inner->lastSession->acceptBudget = 1000;  // the cable is pulled in the third write
    for (const Bytes& bytes : handed) {
        std::uint32_t written = 0;
        FT_Write(session.get(), bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
    }
    EXPECT_EQ(inner->lastSession->writes(), handed);
    session.reset();

    std::string error;
    const std::optional<CaptureRecords> records = readCaptureFile(dir.file("session.cap"), error);
    ASSERT_TRUE(records) << error;
    EXPECT_EQ(*records, handed);
    EXPECT_EQ(capture.captureError(), "");
}

TEST(CaptureCableTest, RecordLayoutIsCountLittleEndianThenBytes) {
    const ScratchDir dir;
    CaptureCableBackend capture(std::make_shared<RecordingBackend>(), dir.file("layout.cap"));
    std::string detail;
    {
        std::unique_ptr<CableSession> session = capture.open(kCableDescription, detail);
        ASSERT_NE(session, nullptr);
        const Bytes bytes(0x0102, 0x81);
        session->write(bytes);
    }
    std::ifstream in(dir.file("layout.cap"), std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), 4u + 0x0102);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0x02, 0x01, 0x00, 0x00}));
}

// Capture targets that are not, or would not become, regular files: refused
// before the cable is opened, without waiting and without writing to them.
TEST(CaptureCableTest, RefusesTargetsThatAreNotRegularFilesBeforeTheCableOpens) {
    const ScratchDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder"));
    std::filesystem::create_symlink("/dev/null", dir.file("link-to-null"));
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {dir.file("missing-dir/session.cap"), "No such file or directory"},
        {fifo, "a FIFO, not a regular file"},  // no reader: a plain open for writing would wait for ever
        {"/dev/null", "a character device, not a regular file"},
        {dir.file("link-to-null"), "a character device, not a regular file"},
        {dir.file("folder"), "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto inner = std::make_shared<RecordingBackend>();
        CaptureCableBackend capture(inner, c.path);
        std::string detail;
        EXPECT_EQ(capture.open(kCableDescription, detail), nullptr);
        EXPECT_EQ(detail, "cannot create capture file '" + c.path + "': " + c.reason);
        EXPECT_EQ(capture.captureError(), detail);
        EXPECT_EQ(inner->lastDescription, "") << "the cable was opened";
    }
}

// The capture file is there (and a regular file) by the time the cable
// opens, so trouble with it never costs a cable open.
TEST(CaptureCableTest, CreatesTheFileBeforeTheCableOpens) {
    struct CheckingBackend : RecordingBackend {
        std::string path;
        bool fileThereAtOpen = false;
        std::unique_ptr<CableSession> open(std::string_view description, std::string& failureDetail) override {
            fileThereAtOpen = std::filesystem::is_regular_file(path);
            return RecordingBackend::open(description, failureDetail);
        }
    };
    const ScratchDir dir;
    auto inner = std::make_shared<CheckingBackend>();
    inner->path = dir.file("early.cap");
    CaptureCableBackend capture(inner, inner->path);
    std::string detail;
    EXPECT_NE(capture.open(kCableDescription, detail), nullptr) << detail;
    EXPECT_TRUE(inner->fileThereAtOpen);
}

TEST(CaptureCableTest, OpenFailureOfTheCableKeepsAnEarlierCapture) {
    const ScratchDir dir;
    const std::string path = dir.write("earlier.cap", Bytes{0x01, 0x00, 0x00, 0x00, 0x81});
    auto inner = std::make_shared<RecordingBackend>();
    inner->failWith = "no cable";
    CaptureCableBackend capture(inner, path);
    std::string detail;
    EXPECT_EQ(capture.open(kCableDescription, detail), nullptr);
    EXPECT_EQ(std::filesystem::file_size(path), 5u);
}

TEST(CaptureCableTest, OpenFailureOfTheCableCreatesNoFile) {
    const ScratchDir dir;
    auto inner = std::make_shared<RecordingBackend>();
    inner->failWith = "no cable";
    CaptureCableBackend capture(inner, dir.file("none.cap"));
    std::string detail;
    EXPECT_EQ(capture.open(kCableDescription, detail), nullptr);
    EXPECT_EQ(detail, "no cable");
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.cap")));
}

// A capture file that stops taking bytes (here: the file size limit) is
// reported, and the cable still gets every byte.
TEST(CaptureCableTest, WriteFailureOfTheCaptureIsReported) {
    const ScratchDir dir;
    CaptureCableBackend capture(std::make_shared<RecordingBackend>(), dir.file("limited.cap"));
    std::string detail;
    struct sigaction ignore {};
    struct sigaction previousAction {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previousAction), 0);
    rlimit previousLimit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    rlimit limit = previousLimit;
    limit.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    {
        std::unique_ptr<CableSession> session = capture.open(kCableDescription, detail);
        EXPECT_NE(session, nullptr) << detail;
        const Bytes bytes(65536, 0x81);
        if (session) {
            EXPECT_EQ(session->write(bytes), bytes.size());
        }
    }
    ::setrlimit(RLIMIT_FSIZE, &previousLimit);
    ::sigaction(SIGXFSZ, &previousAction, nullptr);
    EXPECT_NE(capture.captureError().find("limited.cap"), std::string::npos) << capture.captureError();
}

struct DamagedCase {
    const char* name;
    Bytes file;
};

class CaptureReaderDamageTest : public testing::TestWithParam<DamagedCase> {};

TEST_P(CaptureReaderDamageTest, RejectsAFileThatEndsInsideARecord) {
    const ScratchDir dir;
    const std::string path = dir.write("damaged.cap", GetParam().file);
    std::string error;
    EXPECT_FALSE(readCaptureFile(path, error));
    EXPECT_NE(error.find("ends inside a record"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Damage, CaptureReaderDamageTest,
    testing::Values(DamagedCase{"ShortCount", {0x02, 0x00}},
                    DamagedCase{"ShortBytes", {0x03, 0x00, 0x00, 0x00, 0x81, 0x00}},
                    DamagedCase{"HugeCount", {0xFF, 0xFF, 0xFF, 0xFF, 0x81}},
                    DamagedCase{"GoodThenShort", {0x01, 0x00, 0x00, 0x00, 0x81, 0x05}}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

TEST(CaptureReaderTest, MissingFileIsAnError) {
    const ScratchDir dir;
    std::string error;
    EXPECT_FALSE(readCaptureFile(dir.file("absent.cap"), error));
    EXPECT_NE(error.find("absent.cap"), std::string::npos);
}

}  // namespace
