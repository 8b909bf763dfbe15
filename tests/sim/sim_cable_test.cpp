// The sim cable backend: its options, how it opens, unplugs and paces, and
// the report it keeps per session. Sessions are opened through the FT_*
// layer, the way the uploads use them.

#include "sim_cable.h"

#include "board_session.h"
#include "ft.h"
#include "evp_sha256.h"
#include "mpsse_upload.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SimCableOptions, ParsesWellFormedOptions) {
    struct Case {
        const char* text;
        std::uint64_t rate;
        std::optional<std::uint64_t> unplugAfter;
        bool absent;
        SimWire wire = SimWire::Blaster;
    };
    const Case cases[] = {
        {"", 0, std::nullopt, false},
        {"rate=250000", 250000, std::nullopt, false},
        {"unplug-after=0", 0, 0, false},
        {"absent", 0, std::nullopt, true},
        {"rate=250000,unplug-after=70000,absent", 250000, 70000, true},
        {"absent,unplug-after=5", 0, 5, true},
        // The fastest rate the 10 ms pacing slices can hold: (2^64 - 1) / 10.
        {"rate=1844674407370955161", 1844674407370955161u, std::nullopt, false},
        {"cable=usb", 0, std::nullopt, false, SimWire::Blaster},
        {"cable=ftdi", 0, std::nullopt, false, SimWire::Mpsse},
        {"rate=9,cable=ftdi,absent", 9, std::nullopt, true, SimWire::Mpsse},
        {"cable=ftdi,cable=usb", 0, std::nullopt, false, SimWire::Blaster},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto options = SimCableOptions::parse(c.text, error);
        ASSERT_TRUE(options.has_value()) << error;
        EXPECT_EQ(options->rate, c.rate);
        EXPECT_EQ(options->unplugAfter, c.unplugAfter);
        EXPECT_EQ(options->absent, c.absent);
        EXPECT_EQ(options->wire, c.wire);
    }
}

TEST(SimCableOptions, ParsesTheChainAndBoard) {
    struct Case {
        const char* text;
        std::vector<SimDevice> devices;
        bool off;
    };
    const std::vector<SimDevice> de0 = {{0x020F30DD, 10}};
    const Case cases[] = {
        {"", de0, false},
        {"board=off", de0, true},
        {"board=on", de0, false},
        {"devices=4BA00477/4,02D020DD/10", {{0x4BA00477, 4}, {0x02D020DD, 10}}, false},
        {"rate=5,devices=0x4ba00477/32,3/2,board=off", {{0x4BA00477, 32}, {0x3, 2}}, true},
        {"devices=FFFFFFFF/2,absent", {{0xFFFFFFFF, 2}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto options = SimCableOptions::parse(c.text, error);
        ASSERT_TRUE(options.has_value()) << error;
        EXPECT_EQ(options->chain.devices, c.devices);
        EXPECT_EQ(options->chain.off, c.off);
    }
}

TEST(SimCableOptions, RejectsMalformedOptions) {
    const char* const cases[] = {
        "rate", "rate=", "rate=0", "rate=fast", "rate=-5", "rate=12k", "unplug-after=", "unplug-after=1e6",
        "absent=yes", "present", "rate=1,,absent", "rate=1,", ",", "rate=99999999999999999999999",
        // A slice of this rate would wrap to one byte: refused, not paced byte by byte.
        "rate=1844674407370955162", "rate=18446744073709551615",
        "cable", "cable=", "cable=FTDI", "cable=mpsse", "cable=usb ", "cable=ftdi,",
        "devices=", "devices=020F30DD", "devices=020F30DD/", "devices=020F30DD/1", "devices=020F30DD/33",
        "devices=020F30DC/10", "devices=G20F30DD/10", "devices=1020F30DD1/10", "devices=020F30DD/10,",
        "devices=/10", "devices=0x/10", "board=", "board=OFF", "board",
        "devices=020F30DD/10,"
        "3/2,3/2,3/2,3/2,3/2,3/2,3/2,3/2,3/2,3/2,3/2,3/2,3/2,3/2,3/2,3/2,"
        "3/2,3/2,3/2,3/2,3/2,3/2,3/2,3/2,3/2,3/2,3/2,3/2,3/2,3/2,3/2,3/2",  // 33 devices
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(SimCableOptions::parse(text, error).has_value());
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(SimCableBackend::create(text, error), nullptr);
    }
}

// Opens through FT_OpenEx with the sim backend selected; restores the default afterwards.
class SimCableTest : public ::testing::Test {
protected:
    void use(std::string_view options) {
        std::string error;
        m_backend = SimCableBackend::create(options, error);
        ASSERT_NE(m_backend, nullptr) << error;
        selectCableBackend(m_backend);
    }
    void TearDown() override { selectCableBackend(nullptr); }

    static CableHandle open(FT_STATUS& status) {
        FT_HANDLE handle = nullptr;
        status = FT_OpenEx(kCableDescription, FT_OPEN_BY_DESCRIPTION, &handle);
        return CableHandle(handle);
    }
    static std::uint32_t write(FT_HANDLE handle, const Bytes& bytes) {
        std::uint32_t written = 99;
        FT_Write(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
        return written;
    }

    std::shared_ptr<SimCableBackend> m_backend;
};

TEST_F(SimCableTest, AbsentCableFailsToOpenWithPlainWords) {
    use("absent");
    FT_STATUS status = FT_OK;
    const CableHandle cable = open(status);
    EXPECT_NE(status, FT_OK);
    EXPECT_EQ(cable, nullptr);
    EXPECT_EQ(lastOpenFailureDetail(), "no USB-Blaster cable found");
    EXPECT_FALSE(m_backend->hasSession());
}

// The counts a window test uses to see that Play opened and closed the cable;
// failed opens count for neither.
TEST_F(SimCableTest, CountsOpensAndClosesOfSessions) {
    use("");
    FT_STATUS status = FT_OK;
    {
        const CableHandle first = open(status);
        ASSERT_EQ(status, FT_OK);
        EXPECT_EQ(m_backend->sessionsOpened(), 1);
        EXPECT_EQ(m_backend->sessionsClosed(), 0);
        const CableHandle second = open(status);
        EXPECT_EQ(m_backend->sessionsOpened(), 2);
    }
    EXPECT_EQ(m_backend->sessionsClosed(), 2);
    FT_HANDLE handle = nullptr;
    EXPECT_NE(FT_OpenEx("USB-Blaster II", FT_OPEN_BY_DESCRIPTION, &handle), FT_OK);
    EXPECT_EQ(m_backend->sessionsOpened(), 2);
    EXPECT_EQ(m_backend->sessionsClosed(), 2);
}

TEST_F(SimCableTest, OnlyTheUsbBlasterDescriptionOpens) {
    use("");
    FT_HANDLE handle = nullptr;
    EXPECT_NE(FT_OpenEx("USB-Blaster II", FT_OPEN_BY_DESCRIPTION, &handle), FT_OK);
    EXPECT_EQ(handle, nullptr);
    EXPECT_NE(lastOpenFailureDetail().find("USB-Blaster II"), std::string::npos);
}

// The cable carries the first N bytes; the write that crosses N reports the
// short count, every later write 0, and the pulled cable cannot be reopened.
TEST_F(SimCableTest, UnplugAfterCutsTheStreamAtTheGivenByte) {
    use("unplug-after=1000");
    FT_STATUS status = FT_OK;
    {
        const CableHandle cable = open(status);
        ASSERT_EQ(status, FT_OK);
        EXPECT_EQ(write(cable.get(), Bytes(600, 0x2C)), 600u);
        EXPECT_EQ(write(cable.get(), Bytes(600, 0x2C)), 400u);
        EXPECT_EQ(write(cable.get(), Bytes(2, 0x2C)), 0u);
        EXPECT_EQ(m_backend->lastReport().wireBytes, 1000u);
    }
    EXPECT_EQ(m_backend->wireBytesAccepted(), 1000u);
    EXPECT_EQ(open(status), nullptr);
    EXPECT_NE(status, FT_OK);
    EXPECT_FALSE(lastOpenFailureDetail().empty());
}

// A ROM upload whose cable is pulled in its first block: the board saw the
// preamble and part of the block, never a close.
TEST_F(SimCableTest, UnpluggedUploadLeavesAnOpenScan) {
    use("unplug-after=1000");
    FT_STATUS status = FT_OK;
    const CableHandle cable = open(status);
    ASSERT_EQ(status, FT_OK);
    BoardSession reference;  // the same calls, uncut, to learn the preamble length
    runPreamble(reference);
    const std::size_t preamble = reference.wire.size();

    runPreamble(cable.get());
    for (std::uint8_t byte : Bytes{0, 0, 0, 2}) JtagShiftByte(cable.get(), byte);
    const Bytes block = shiftPairs(patternBytes(65536));
    EXPECT_EQ(write(cable.get(), block), 1000u - preamble - 8);
    JtagShiftByte(cable.get(), 0);
    JtagShiftDrToIdle(cable.get());

    const SimReport report = m_backend->lastReport();
    EXPECT_EQ(report.image, SimImage::Rom);
    EXPECT_EQ(report.receivedBytes, (1000u - preamble - 8) / 2);
    EXPECT_FALSE(report.updateDrReached);
    EXPECT_FALSE(report.closed());
}

TEST_F(SimCableTest, EachOpenStartsAFreshBoardAndTheReportOutlivesTheSession) {
    use("");
    EXPECT_EQ(m_backend->lastReport().image, SimImage::None);
    const Bytes payload = patternBytes(65920, 5);
    FT_STATUS status = FT_OK;
    {
        const CableHandle cable = open(status);
        ASSERT_EQ(status, FT_OK);
        BoardSession local;
        runPreamble(local);
        sendPairs(local, Bytes{0xFF, 0x00});
        sendPairs(local, payload);
        sendPairs(local, Bytes{0x00});
        JtagShiftDrToIdle(local.handle());
        EXPECT_EQ(write(cable.get(), local.wire), local.wire.size());
    }
    const SimReport first = m_backend->lastReport();
    EXPECT_EQ(first.image, SimImage::Spc);
    EXPECT_TRUE(first.closed());
    EXPECT_EQ(m_backend->lastPayload(), payload);

    const CableHandle second = open(status);
    ASSERT_EQ(status, FT_OK);
    JtagResetToIdle(second.get());
    const SimReport fresh = m_backend->lastReport();
    EXPECT_EQ(fresh.image, SimImage::None);
    EXPECT_EQ(fresh.wireBytes, 12u);
    EXPECT_TRUE(m_backend->lastPayload().empty());
}

// The fastest rate accepted is paced in whole slices: the write goes through
// at once instead of a byte at a time.
// With cable=ftdi the session's board takes MPSSE commands.
TEST_F(SimCableTest, FtdiCableFeedsAnMpsseBoard) {
    const Bytes payload = patternBytes(65920, 5);
    const Bytes wire = mpsse_upload::upload(Bytes{0xFF, 0x00}, payload);
    for (const char* options : {"cable=ftdi", "cable=usb"}) {
        SCOPED_TRACE(options);
        use(options);
        FT_STATUS status = FT_OK;
        {
            const CableHandle handle = open(status);
            ASSERT_EQ(status, FT_OK);
            EXPECT_EQ(write(handle.get(), wire), wire.size());
        }
        const SimReport report = m_backend->lastReport();
        const bool ftdi = std::string_view(options) == "cable=ftdi";
        EXPECT_EQ(report.closed(), ftdi) << formatSimReport(report);
        EXPECT_EQ(report.sha256 == Sha256::hex(Sha256::of(payload)), ftdi);
    }
}

TEST_F(SimCableTest, FastestRateCarriesAWholeWrite) {
    use("rate=" + std::to_string(SimCableOptions::kMaxRate));
    FT_STATUS status = FT_OK;
    const CableHandle cable = open(status);
    ASSERT_EQ(status, FT_OK);
    const Bytes bytes(131072, 0x2C);
    EXPECT_EQ(write(cable.get(), bytes), bytes.size());
    EXPECT_EQ(m_backend->lastReport().wireBytes, bytes.size());
}

// With a rate the board fills gradually during one write; another thread
// reading the report meanwhile sees it part-way (and must not race).
TEST_F(SimCableTest, PacedWriteIsSeenFillingFromAnotherThread) {
    use("rate=200000");
    FT_STATUS status = FT_OK;
    const CableHandle cable = open(status);
    ASSERT_EQ(status, FT_OK);
    const Bytes bytes(40000, 0x2C);  // about 0.2 s at this rate

    std::atomic<bool> done = false;
    std::uint64_t seenPartWay = 0;
    std::thread reader([&] {
        while (!done) {
            const std::uint64_t wire = m_backend->lastReport().wireBytes;
            if (wire > 0 && wire < bytes.size()) seenPartWay = wire;
            std::this_thread::yield();
        }
    });
    EXPECT_EQ(write(cable.get(), bytes), bytes.size());
    done = true;
    reader.join();
    EXPECT_GT(seenPartWay, 0u);
    EXPECT_EQ(m_backend->lastReport().wireBytes, bytes.size());
}

}  // namespace
