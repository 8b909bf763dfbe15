// travik-cli upload: stages FILE as a drop onto the window does, opens the
// cable and runs the matching upload worker on its own thread. Ctrl-C is the
// Stop button: a ROM upload ends after its current block with the closing
// bytes; a second Ctrl-C ends the program at once.

#include "commands.h"

#include "cable_args.h"
#include "cable_choice.h"
#include "capture_cable.h"
#include "ft.h"
#include "sim_cable.h"
#include "spc_file.h"
#include "staging.h"
#include "terminal_text.h"
#include "upload.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kUploadUsage[] =
    "Usage: travik-cli upload [--cable auto|usb[:PICK]|usb2[:OPTS]|ftdi[:OPTS]|sim[:OPTS]] [--chain CHAIN]\n"
    "                         [--capture OUT] [--fast] FILE\n"
    "\n"
    "Stages FILE as a drop onto the window would and streams it into the board.\n"
    "ROM images are taken only when a file named Travik.ini is in the current\n"
    "directory; otherwise SPC files only. Ctrl-C stops a ROM upload after its\n"
    "current block.\n"
    "\n"
    "  --cable auto         the first USB-Blaster, else the first cable that says it\n"
    "                       is a JTAG cable (default; never a plain FTDI module)\n"
    "  --cable usb          the first USB-Blaster\n"
    "  --cable usb:serial=SERIAL, --cable usb:bus=B,address=A\n"
    "                       the USB-Blaster with that serial, or at that bus and\n"
    "                       device address (travik-cli probe lists them)\n"
    "  --cable usb2[:OPTS]  the first USB-Blaster II (its firmware loaded first when it\n"
    "                       has none); OPTS: bus=B,address=A firmware=PATH\n"
    "                       serial=SERIAL (serial= last: takes the rest)\n"
    "  --cable ftdi[:OPTS]  the first MPSSE cable, plain FT232H/FT2232H included;\n"
    "                       OPTS: bus=B,address=A vid=HEX,pid=HEX interface=A|B\n"
    "                       tck=MHZ serial=SERIAL (serial= last: takes the rest)\n"
    "  --cable sim[:OPTS]   the simulated board; OPTS: rate=N,unplug-after=N,absent,\n"
    "                       wav=OUT.wav,seconds=S,cable=usb|usb2|ftdi\n"
    "                       (its report goes to standard output after the upload)\n"
    "  --chain auto         read the JTAG chain first and stream into the FPGA past\n"
    "                       the other devices (default on MPSSE cables)\n"
    "  --chain single       one FPGA alone on the chain; nothing is read (default on\n"
    "                       the USB-Blaster)\n"
    "  --chain target=N     stream into device N (from TDO, counting from 1)\n"
    "  --chain irlen=ID:BITS  the IR length of the part with IDCODE ID (repeatable)\n"
    "  --capture OUT        also record every cable write into OUT\n"
    "  --fast               send the payload in runs of up to 63 bytes per shift\n"
    "                       command: the same JTAG traffic, about half the USB bytes\n"
"  --track N            send the archive's Nth SPC file (from 1; default 1)\n"
    "\n"
    "Exit status: 0 uploaded, 1 failed or stopped, 2 usage error.\n";

struct UploadOptions {
    std::string cable = "auto";
    std::string capture;
    std::string file;
    WireForm form = WireForm::Plain;
    std::optional<ChainOption> chain;
    int track = 1;
};

int usageError(const std::string& message) {
    std::fprintf(stderr, "travik-cli: upload: %s\n%s", escapeControls(message).c_str(), kUploadUsage);
    return 2;
}

void complain(const std::string& message) {
    std::fprintf(stderr, "travik-cli: upload: %s\n", escapeControls(message).c_str());
}

// Null with `exitCode` set when the command ends here (help or usage error).
std::optional<UploadOptions> parseOptions(std::span<const std::string_view> args, int& exitCode) {
    std::string error;
    std::optional<CableArgs> parsed = parseCableArgs(args, true, error, true);
    if (!parsed) {
        exitCode = usageError(error);
        return std::nullopt;
    }
    if (parsed->help) {
        std::fputs(kUploadUsage, stdout);
        exitCode = 0;
        return std::nullopt;
    }
    const std::vector<std::string>& operands = parsed->operands;
    if (operands.empty()) {
        exitCode = usageError("no FILE given");
        return std::nullopt;
    }
    if (std::find(operands.begin(), operands.end(), std::string()) != operands.end()) {
        exitCode = usageError("empty file name");
        return std::nullopt;
    }
    if (operands.size() > 1) {
        exitCode = usageError("one FILE only");
        return std::nullopt;
    }
    return UploadOptions{std::move(parsed->cable), std::move(parsed->capture), operands.front(),
                         parsed->fast ? WireForm::Packed : WireForm::Plain, parsed->chain, parsed->track.value_or(1)};
}

// Ctrl-C while an upload runs. The handler only sets a lock-free flag; the
// waiting main thread turns it into Stop.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onInterrupt(int) { g_interrupted.store(true); }

class InterruptAsStop {
public:
    InterruptAsStop() {
        g_interrupted.store(false);
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;  // a second Ctrl-C is not held up by a stuck cable
        sigaction(SIGINT, &action, &m_previous);
    }
    ~InterruptAsStop() { sigaction(SIGINT, &m_previous, nullptr); }
    InterruptAsStop(const InterruptAsStop&) = delete;
    InterruptAsStop& operator=(const InterruptAsStop&) = delete;

    static bool interrupted() { return g_interrupted.load(); }

private:
    struct sigaction m_previous {};
};

class CliUploadHost : public UploadHost {
public:
    CliUploadHost(FT_HANDLE cable, const RomImage& rom, std::string path, WireForm form,
                  std::shared_ptr<const std::vector<std::uint8_t>> member)
        : m_cable(cable), m_rom(rom), m_path(std::move(path)), m_form(form), m_member(std::move(member)),
          m_drawBar(::isatty(STDERR_FILENO) == 1) {
        m_transfer.store(true);
    }

    std::atomic<bool>& transferFlag() override { return m_transfer; }
    FT_HANDLE cable() override { return m_cable; }
    std::span<const std::uint8_t> romData() override { return m_rom.data; }
    std::int32_t romSize() override { return m_rom.size; }
    std::string pathText() override { return m_path; }
    WireForm wireForm() override { return m_form; }
    // An archive's member travels as staged; the archive is not read again.
    std::optional<std::vector<std::uint8_t>> spcImage() override {
        return m_member ? spcImageOf(*m_member) : UploadHost::spcImage();
    }

    void setProgress(int position) override {
        if (!m_drawBar) return;
        constexpr int kWidth = 40;
        const int filled = position * kWidth / 100;
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
                     kWidth - filled, "", position);
        std::fflush(stderr);
        m_barOnScreen = true;
    }

    void showMessage(const std::string& text) override {
        endBarLine();
        const std::string& detail = lastWriteFailureDetail();  // this worker thread's last write
        complain(detail.empty() ? text : text + " (" + detail + ")");
        m_failed.store(true);
    }

    void endBarLine() {
        if (m_barOnScreen) std::fputc('\n', stderr);
        m_barOnScreen = false;
    }

    bool failed() const { return m_failed.load(); }

private:
    std::atomic<bool> m_transfer;
    std::atomic<bool> m_failed{false};
    FT_HANDLE m_cable;
    const RomImage& m_rom;
    std::string m_path;
    const WireForm m_form;
    const std::shared_ptr<const std::vector<std::uint8_t>> m_member;  // null: a plain file
    const bool m_drawBar;
    bool m_barOnScreen = false;  // worker thread only, then read after the join
};

// Runs the worker on its own thread; the calling thread waits for it and
// passes Ctrl-C on as Stop. True when Ctrl-C came while it ran.
bool runWorker(CliUploadHost& host, int (*worker)(UploadHost&)) {
    const InterruptAsStop interrupts;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread thread([&] {
        worker(host);
        const std::lock_guard lock(mutex);
        done = true;
        finished.notify_one();
    });
    bool interrupted = false;
    {
        std::unique_lock lock(mutex);
        while (!finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) {
            if (!interrupted && InterruptAsStop::interrupted()) {
                interrupted = true;
                host.transferFlag().store(false);  // Stop
            }
        }
    }
    thread.join();
    host.endBarLine();
    return interrupted;  // a Ctrl-C after the worker ended stopped nothing
}

}  // namespace

int runUpload(std::span<const std::string_view> args) {
    int exitCode = 0;
    const std::optional<UploadOptions> options = parseOptions(args, exitCode);
    if (!options) return exitCode;
    // Creating the capture file empties it before the upload reads the input.
    if (!options->capture.empty() && captureWouldOverwrite(options->capture, options->file)) {
        complain(captureIsInputText(options->capture, options->file));
        return 2;
    }

    std::string error;
    const std::optional<CableChoice> choice = chooseCable(options->cable, options->capture, error, options->chain);
    if (!choice) return usageError(error);

    SpcFile spc;
    RomImage rom;
    const DropResult staged = stageDroppedFile(options->file, spcOnlyVariant(), spc, rom, options->track);
    if (!staged.note.empty()) complain("note: " + options->file + ": " + staged.note);
    if (!staged.staged()) {
        complain(options->file + ": " + staged.reason());
        return 1;
    }

    selectCableBackend(choice->backend);
    FT_HANDLE raw = nullptr;
    if (FT_OpenEx(kCableDescription, FT_OPEN_BY_DESCRIPTION, &raw) != FT_OK) {
        if (choice->capture && !choice->capture->captureError().empty()) {
            complain(choice->capture->captureError());  // the board may well be there
            return 1;
        }
        const std::string& detail = lastOpenFailureDetail();
        complain(detail.empty() ? std::string(kNotConnectedText)
                                : std::string(kNotConnectedText) + " (" + detail + ")");
        return 1;
    }
    CableHandle cable(raw);
    if (!lastOpenNotice().empty()) complain("note: " + lastOpenNotice());
    CliUploadHost host(cable.get(), rom, options->file, options->form, staged.memberBytes);
    const bool stopped = runWorker(host, spc.loaded ? SpcUploadThread : RomUploadThread);
    cable.reset();  // the worker has returned: nothing writes any more

    bool failed = host.failed();
    if (choice->capture && !choice->capture->captureError().empty()) {
        complain(choice->capture->captureError());
        failed = true;
    }
    if (choice->sim) {
        const std::string report = formatSimReport(choice->sim->lastReport());
        std::fwrite(report.data(), 1, report.size(), stdout);
        std::fflush(stdout);
    }
    if (stopped && !spc.loaded) {
        complain("stopped by Ctrl-C after the current block");
        failed = true;
    }
    return failed ? 1 : 0;
}
