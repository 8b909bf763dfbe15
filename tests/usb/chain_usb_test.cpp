// travik-cli --chain auto through the real libusb and libftdi read path: the
// emulated cable's board answers the chain scan on bulk IN, and what the
// upload then sends must reach the FPGA whole, past the other device.
//
// Which uploads go through is worked out by hand: a device in BYPASS between
// TDI and the FPGA adds one bit in front of every data scan, which only a
// leading 0 can stand in for. A ROM image starts 00 00 00 n and passes; an
// SPC image starts FF 00 and is refused, with nothing of that scan sent.

#include "emulated_blaster.h"

#include "cli_runner.h"
#include "pattern_bytes.h"
#include "scratch_dir.h"

#include "evp_sha256.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <csignal>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr char kNoPreload[] = "the umockdev preload is not active (run under umockdev-wrapper)";
constexpr std::size_t kSpcImage = 65920;  // header, RAM, DSP registers, as the board receives them
constexpr std::uint32_t kDebugPort = 0x4BA00477;

// The DE10-Nano's chain, nearest TDO first: the HPS debug port, then the
// Cyclone V. And the same two the other way round.
const SimChainSetup kDe10{{{kDebugPort, 4}, {0x02D020DD, 10}}, false};
const SimChainSetup kFpgaNearTdo{{{0x02D020DD, 10}, {kDebugPort, 4}}, false};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Kills the child if it has not ended by the deadline: a hang fails the test
// (exit code -1) instead of stopping the suite.
class Watchdog {
public:
    Watchdog(pid_t pid, std::chrono::seconds limit)
        : m_thread([this, pid, limit] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) ::kill(pid, SIGKILL);
          }) {}
    ~Watchdog() {
        {
            const std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::jthread m_thread;  // last: joined before the members it uses go
};

BlasterSetup classic(const SimChainSetup& chain) {
    BlasterSetup setup;
    setup.chain = chain;
    return setup;
}

BlasterSetup ft2232h(const SimChainSetup& chain) {
    BlasterSetup setup;
    setup.chip = UsbChip::Ft2232h;
    setup.vendorId = 0x0403;
    setup.productId = 0x6010;
    setup.manufacturer = "FTDI";
    setup.product = "Dual RS232-HS";
    setup.serial = "FT2CHAIN";
    setup.chain = chain;
    return setup;
}

class ChainUsbTest : public testing::Test {
protected:
    bool plugIn(const BlasterSetup& setup) {
        m_cable.emplace(setup);
        return m_cable->active();
    }
    EmulatedBlaster& cable() { return *m_cable; }

    CliResult run(std::vector<std::string> args, std::chrono::seconds limit = 60s) {
        const CliProcess child = startCli(CliCommand{TRAVIK_CLI, std::move(args), m_scratch.path(), m_scratch.path()});
        const Watchdog watchdog(child.pid, limit);
        return finishCli(child);
    }

    ScratchDir m_scratch;

private:
    std::optional<EmulatedBlaster> m_cable;
};

// ---- probe lists the chain it read ----

struct ProbeCase {
    const char* name;
    bool mpsse;
    const char* cable;
};

void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class ChainUsbProbe : public ChainUsbTest, public testing::WithParamInterface<ProbeCase> {};

TEST_P(ChainUsbProbe, ListsBothDevicesAndTheTarget) {
    const ProbeCase& c = GetParam();
    if (!plugIn(c.mpsse ? ft2232h(kDe10) : classic(kDe10))) GTEST_SKIP() << kNoPreload;
    const CliResult probe = run({"probe", "--cable", c.cable, "--chain", "auto"});
    EXPECT_EQ(probe.exitCode, 0) << probe.out << probe.err;
    // Names and IR lengths from ARM's and Intel's BSDL files.
    EXPECT_TRUE(has(probe.out, "JTAG chain, nearest TDO first:\n")) << probe.out;
    EXPECT_TRUE(has(probe.out, "1  0x4BA00477  ARM JTAG-DP (CoreSight debug port)  IR 4\n")) << probe.out;
    EXPECT_TRUE(has(probe.out, "2  0x02D020DD  5CSEA6/5CSXC6/5CSTD6 (Cyclone V SoC)  IR 10  <- receives the streams\n"))
        << probe.out;
    EXPECT_FALSE(cable().delivered().empty());  // the scan really went over the wire
}

INSTANTIATE_TEST_SUITE_P(, ChainUsbProbe,
                         testing::Values(ProbeCase{"ClassicFt245", false, "usb"},
                                         ProbeCase{"Ft2232h", true, "ftdi"}),
                         [](const testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

// ---- uploads through the chain ----

struct UploadCase {
    const char* name;
    bool mpsse;
    bool fpgaNearTdo;
    bool spc;
    bool fast;
    bool refused;
};

void PrintTo(const UploadCase& c, std::ostream* out) { *out << c.name; }

class ChainUsbUpload : public ChainUsbTest, public testing::WithParamInterface<UploadCase> {};

TEST_P(ChainUsbUpload, ArrivesIntactOrIsRefused) {
    const UploadCase& c = GetParam();
    const SimChainSetup& chain = c.fpgaNearTdo ? kFpgaNearTdo : kDe10;
    if (!plugIn(c.mpsse ? ft2232h(chain) : classic(chain))) GTEST_SKIP() << kNoPreload;
    // Two whole 64 KiB blocks: the ROM payload is the file itself.
    const Bytes file = c.spc ? spcFileBytes(5) : patternBytes(2 * 65536, 3);
    const std::string path = m_scratch.write(c.spc ? "song.spc" : "game.sfc", file);
    m_scratch.write("Travik.ini", {});
    std::vector<std::string> args = {"upload", "--cable", c.mpsse ? "ftdi" : "usb", "--chain", "auto"};
    if (c.fast) args.push_back("--fast");
    args.push_back(path);
    const CliResult upload = run(args);
    const SimReport report = cable().boardReport();

    if (c.refused) {
        EXPECT_EQ(upload.exitCode, 1) << upload.out << upload.err;
        EXPECT_TRUE(has(upload.err, "write err (The data cannot reach the FPGA:")) << upload.err;
        EXPECT_FALSE(report.closed()) << formatSimReport(report);
        EXPECT_EQ(report.receivedBytes, 0u) << formatSimReport(report);
        return;
    }
    EXPECT_EQ(upload.exitCode, 0) << upload.out << upload.err;
    EXPECT_TRUE(report.closed()) << formatSimReport(report);
    EXPECT_TRUE(report.faults.empty()) << formatSimReport(report);
    EXPECT_EQ(report.image, c.spc ? SimImage::Spc : SimImage::Rom);
    const std::span<const std::uint8_t> payload = c.spc ? std::span(file).first(kSpcImage) : std::span(file);
    EXPECT_EQ(report.sha256, Sha256::hex(Sha256::of(payload)));
    ASSERT_EQ(report.devices.size(), 2u);
    const SimDeviceReport& debugPort = report.devices[c.fpgaNearTdo ? 1 : 0];
    EXPECT_EQ(debugPort.device.idcode, kDebugPort);
    EXPECT_FALSE(debugPort.target);
    // BYPASS from its first instruction scan on; Test-Logic-Reset between
    // the scan and the upload selects its IDCODE, which is no scan either.
    ASSERT_FALSE(debugPort.held.empty());
    EXPECT_EQ(debugPort.held.front(), "BYPASS");
    for (const std::string& name : debugPort.held) EXPECT_TRUE(name == "BYPASS" || name == "IDCODE") << name;
}

INSTANTIATE_TEST_SUITE_P(
    , ChainUsbUpload,
    testing::Values(UploadCase{"ClassicSpc", false, false, true, false, false},
                    UploadCase{"ClassicRom", false, false, false, false, false},
                    UploadCase{"ClassicSpcFast", false, false, true, true, false},
                    UploadCase{"ClassicRomFast", false, false, false, true, false},
                    UploadCase{"ClassicFpgaNearTdoRom", false, true, false, false, false},
                    UploadCase{"ClassicFpgaNearTdoRomFast", false, true, false, true, false},
                    UploadCase{"ClassicFpgaNearTdoSpcFast", false, true, true, true, true},
                    UploadCase{"Ft2232hSpc", true, false, true, false, false},
                    UploadCase{"Ft2232hRom", true, false, false, false, false},
                    UploadCase{"Ft2232hSpcFast", true, false, true, true, false},
                    UploadCase{"Ft2232hRomFast", true, false, false, true, false},
                    UploadCase{"Ft2232hFpgaNearTdoRom", true, true, false, false, false},
                    UploadCase{"Ft2232hFpgaNearTdoRomFast", true, true, false, true, false},
                    UploadCase{"Ft2232hFpgaNearTdoSpcFast", true, true, true, true, true}),
    [](const testing::TestParamInfo<UploadCase>& info) { return info.param.name; });

// ---- a cable whose answers never come ----

class ChainUsbHeldReads : public ChainUsbTest, public testing::WithParamInterface<ProbeCase> {};

TEST_P(ChainUsbHeldReads, UploadFailsWithinTheTimeoutWithThePlainMessage) {
    const ProbeCase& c = GetParam();
    BlasterSetup setup = c.mpsse ? ft2232h(kDe10) : classic(kDe10);
    setup.holdReads = true;
    if (!plugIn(setup)) GTEST_SKIP() << kNoPreload;
    const std::string path = m_scratch.write("song.spc", spcFileBytes(5));
    const auto start = std::chrono::steady_clock::now();
    const CliResult upload = run({"upload", "--cable", c.cable, "--chain", "auto", path}, 30s);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(upload.exitCode, 1) << upload.out << upload.err;  // -1: killed by the watchdog, a hang
    EXPECT_TRUE(has(upload.err, "FPGA board is not connected. (the cable did not answer a read within 1000 ms)"))
        << upload.err;
    EXPECT_LT(took, 15s);
    EXPECT_GE(cable().cancelledReads(), 1u);  // the read was left pending, not refused
    EXPECT_EQ(cable().boardReport().receivedBytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(, ChainUsbHeldReads,
                         testing::Values(ProbeCase{"ClassicFt245", false, "usb"},
                                         ProbeCase{"Ft2232h", true, "ftdi"}),
                         [](const testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

}  // namespace
