// Reading TDO through the real libusb and libftdi read path: emulated cables
// whose simulated board answers on bulk IN, two status bytes opening every
// USB packet of the FTDI chips (none on the USB-Blaster II, which answers
// what its 0x5F request copied). The classic cable reads the USB-Blaster answers as they come;
// the MPSSE chips answer the translation, which the session turns back.

#include "emulated_blaster.h"

#include "pattern_bytes.h"

#include "cable_choice.h"
#include "ft.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char kNoPreload[] = "the umockdev preload is not active (run under umockdev-wrapper)";

// A Cortex-A9 debug port nearest TDO, then the EP4CE22.
const SimChainSetup kTwoDevices{{{0x4BA00477, 4}, {0x020F30DD, 10}}, false};
// Their IDCODEs as Shift-DR shifts them out, LSB first.
const Bytes kIdcodes = {0x77, 0x04, 0xA0, 0x4B, 0xDD, 0x30, 0x0F, 0x02};

// Bit-bang bytes (output enable, nCS and nCE high): reset, Run-Test/Idle,
// Select-DR, Capture-DR, Shift-DR, TCK left low.
Bytes toShiftDr() {
    Bytes stream;
    for (int i = 0; i < 5; ++i) stream.insert(stream.end(), {0x2E, 0x2F});
    stream.insert(stream.end(), {0x2C, 0x2D, 0x2E, 0x2F, 0x2C, 0x2D, 0x2C, 0x2D, 0x2C});
    return stream;
}

// `data` clocked through Shift-DR with TDO read back, 63 bytes a command at most.
Bytes readingShifts(const Bytes& data) {
    Bytes stream;
    for (std::size_t at = 0; at < data.size(); at += 63) {
        const std::size_t n = std::min<std::size_t>(63, data.size() - at);
        stream.push_back(static_cast<std::uint8_t>(0xC0 | n));
        stream.insert(stream.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    return stream;
}

struct ReadCase {
    const char* name;
    UsbChip chip;
    std::uint16_t vendor;
    std::uint16_t product;
    const char* cable;
    std::size_t packetData;  // answer bytes one USB packet carries
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

BlasterSetup setupFor(const ReadCase& c) {
    BlasterSetup setup;
    setup.chip = c.chip;
    setup.vendorId = c.vendor;
    setup.productId = c.product;
    setup.chain = kTwoDevices;
    return setup;
}

class CableReadTest : public testing::TestWithParam<ReadCase> {
protected:
    // Plugs in the cable, opens it through its --cable value; null when the
    // preload is not there (the test skips) or the open failed.
    FT_HANDLE open(const BlasterSetup& setup) {
        m_cable.emplace(setup);
        if (!m_cable->active()) return nullptr;
        std::string error;
        // Single: these reads are the test's own, not a chain scan's.
        const std::optional<CableChoice> choice = chooseCable(GetParam().cable, "", error, ChainOption{});
        EXPECT_TRUE(choice) << error;
        if (!choice) return nullptr;
        selectCableBackend(choice->backend);
        FT_HANDLE raw = nullptr;
        EXPECT_EQ(FT_OpenEx(kCableDescription, FT_OPEN_BY_DESCRIPTION, &raw), FT_OK) << lastOpenFailureDetail();
        m_handle.reset(raw);
        return raw;
    }
    void TearDown() override {
        m_handle.reset();
        selectCableBackend(nullptr);
    }
    bool active() const { return m_cable && m_cable->active(); }
    EmulatedBlaster& cable() { return *m_cable; }

private:
    std::optional<EmulatedBlaster> m_cable;
    CableHandle m_handle;
};

void send(FT_HANDLE handle, const Bytes& bytes) {
    std::uint32_t written = 0;
    ASSERT_EQ(FT_Write(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written), FT_OK);
    ASSERT_EQ(written, bytes.size());
}

// Eight zero bytes through Shift-DR after a reset: both IDCODEs, nearest
// TDO first; a first read of 4 gives the first device's alone.
TEST_P(CableReadTest, ReadsTheChainsIdcodes) {
    const FT_HANDLE handle = open(setupFor(GetParam()));
    if (!active()) GTEST_SKIP() << kNoPreload;
    ASSERT_NE(handle, nullptr);
    Bytes stream = toShiftDr();
    const Bytes zeros(8, 0);
    const Bytes shifts = readingShifts(zeros);
    stream.insert(stream.end(), shifts.begin(), shifts.end());
    send(handle, stream);
    Bytes first(4, 0xEE);
    std::uint32_t got = 0;
    ASSERT_EQ(FT_Read(handle, first.data(), 4, &got), FT_OK);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(first, Bytes(kIdcodes.begin(), kIdcodes.begin() + 4));
    Bytes second(4, 0xEE);
    ASSERT_EQ(FT_Read(handle, second.data(), 4, &got), FT_OK);
    EXPECT_EQ(second, Bytes(kIdcodes.begin() + 4, kIdcodes.end()));
}

// More answers than one packet carries: the IDCODEs, then the bytes shifted
// in, 64 bits later; each packet's status bytes stripped, none taken as data.
TEST_P(CableReadTest, AReplyAcrossUsbPacketsArrivesWithoutTheirStatusBytes) {
    const FT_HANDLE handle = open(setupFor(GetParam()));
    if (!active()) GTEST_SKIP() << kNoPreload;
    ASSERT_NE(handle, nullptr);
    const std::size_t count = GetParam().packetData + 40;
    const Bytes data = patternBytes(count, 5);
    Bytes stream = toShiftDr();
    const Bytes shifts = readingShifts(data);
    stream.insert(stream.end(), shifts.begin(), shifts.end());
    send(handle, stream);
    Bytes expected = kIdcodes;
    expected.insert(expected.end(), data.begin(), data.end() - static_cast<std::ptrdiff_t>(kIdcodes.size()));
    Bytes answer(count, 0xEE);
    std::uint32_t got = 0;
    ASSERT_EQ(FT_Read(handle, answer.data(), static_cast<std::uint32_t>(count), &got), FT_OK);
    EXPECT_EQ(got, count);
    EXPECT_EQ(answer, expected);
}

// The cable takes the read request but its answer never comes: FT_Read gives
// a short count once the read timeout has passed, and does not hang.
TEST_P(CableReadTest, AnAnswerThatNeverComesIsAShortCountWithinTheTimeout) {
    BlasterSetup setup = setupFor(GetParam());
    setup.holdReads = true;
    const FT_HANDLE handle = open(setup);
    if (!active()) GTEST_SKIP() << kNoPreload;
    ASSERT_NE(handle, nullptr);
    Bytes stream = toShiftDr();
    const Bytes shifts = readingShifts(Bytes(4, 0));
    stream.insert(stream.end(), shifts.begin(), shifts.end());
    send(handle, stream);
    constexpr std::uint32_t kTimeoutMs = 300;
    ASSERT_EQ(FT_SetTimeouts(handle, kTimeoutMs, kTimeoutMs), FT_OK);
    Bytes answer(4);
    std::uint32_t got = 99;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FT_Read(handle, answer.data(), 4, &got), FT_IO_ERROR);
    const auto took = std::chrono::steady_clock::now() - start;
    FT_SetTimeouts(handle, kDefaultReadTimeoutMs, kDefaultReadTimeoutMs);
    EXPECT_EQ(got, 0u);
    EXPECT_GE(took, std::chrono::milliseconds(kTimeoutMs));
    EXPECT_LT(took, std::chrono::milliseconds(kTimeoutMs + 2000));  // the timeout, not a hang
    EXPECT_GE(cable().cancelledReads(), 1u);  // the read really was left pending
}

INSTANTIATE_TEST_SUITE_P(
    , CableReadTest,
    testing::Values(ReadCase{"ClassicFt245", UsbChip::Ft245, 0x09FB, 0x6001, "usb", 62},
                    ReadCase{"Ft2232h", UsbChip::Ft2232h, 0x0403, 0x6010, "ftdi:vid=0403,pid=6010", 510},
                    ReadCase{"Ft232h", UsbChip::Ft232h, 0x0403, 0x6014, "ftdi:vid=0403,pid=6014", 510},
                    ReadCase{"UsbBlaster2", UsbChip::Fx2, 0x09FB, 0x6010, "usb2", 512}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

}  // namespace
