/*
 * Parses the `--cable sim` option string into SimCableOptions and, for each successful open, makes
 * a fresh BoardSlot whose SimBoard receives everything the session writes. A write is first cut
 * short at the unplug point, then fed either at once or in timed slices, and with cable=usb2 it is
 * regrouped into USB-Blaster II packets before it reaches the board. Shared keeps the accepted
 * byte count, the session counts and the latest slot under one mutex, while each slot's own mutex
 * guards its board against the readers of lastReport and lastPayload. Reads only drain replies the
 * board queued while decoding earlier writes. With wav=, closing a session renders the received
 * SPC image and stores the outcome in the slot.
 */
#include "sim_cable.h"

#include "blaster2_packets.h"
#include "blaster2_timing.h"
#include "board_sound.h"
#include "ft.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>
#include <limits>
#include <thread>

namespace {

// One session's board; the worker writes it while the UI thread may read it.
struct BoardSlot {
    BoardSlot(SimWire wire, const SimChainSetup& chain) : board(wire, chain) {}
    // Mutable so it can be locked through the shared_ptr<const BoardSlot> that latestSlot hands
    // out; it guards board, blaster2Time and sound alike.
    mutable std::mutex mutex;
    SimBoard board;
    Blaster2TimeModel blaster2Time;  // with cable=usb2: the session on a USB-Blaster II
    std::optional<SimSound> sound;  // set when the session closes, with wav=
};

// Each pacing step covers this long: at rate=250000 a slice is 250000 × 10 / 1000 = 2500 bytes.
constexpr auto kPaceSlice = std::chrono::milliseconds(10);

// Only a whole, non-empty run of decimal digits passes: "12x" fails because parsing stops before
// the end, and a value too large for 64 bits fails through the error code.
std::optional<std::uint64_t> parseCount(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Splits the token at its first '=' and matches the key together with whether a value was given,
// so "absent=1" or a bare "rate" falls through to the unknown-option error.
bool applyOption(SimCableOptions& options, std::string_view token, std::string& error) {
    const std::size_t equals = token.find('=');
    const std::string_view key = token.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view{} : token.substr(equals + 1);
    const bool hasValue = equals != std::string_view::npos;
    if (key == "absent" && !hasValue) {
        options.absent = true;
        return true;
    }
    if (key == "rate" && hasValue) {
        const auto rate = parseCount(value);
        // rate=0 is rejected, so 0 (unpaced) can only come from leaving rate= out.
        if (rate && *rate > 0 && *rate <= SimCableOptions::kMaxRate) {
            options.rate = *rate;
            return true;
        }
        error = "sim cable option rate needs a whole number of bytes per second from 1 to " +
                std::to_string(SimCableOptions::kMaxRate) + ", not \"" + std::string(value) + "\"";
        return false;
    }
    if (key == "unplug-after" && hasValue) {
        const auto count = parseCount(value);
        // unplug-after=0 is accepted: unplugged() is then true from the start and the first open
        // already fails.
        if (count) {
            options.unplugAfter = *count;
            return true;
        }
        error = "sim cable option unplug-after needs a whole number of bytes, not \"" + std::string(value) + "\"";
        return false;
    }
    if (key == "wav" && hasValue) {
        const std::string problem = wavPathProblem(std::string(value));
        // An empty problem string from wavPathProblem means the path is accepted.
        if (problem.empty()) {
            options.wavPath = value;
            return true;
        }
        error = "sim cable option wav needs a WAV file that can be written: " + problem;
        return false;
    }
    if (key == "seconds" && hasValue) {
        const auto seconds = parseCount(value);
        if (seconds && *seconds >= 1 && *seconds <= kBoardSoundMaxSeconds) {
            options.wavSeconds = static_cast<int>(*seconds);
            return true;
        }
        error = "sim cable option seconds needs a whole number from 1 to " + std::to_string(kBoardSoundMaxSeconds) +
                ", not \"" + std::string(value) + "\"";
        return false;
    }
    if (key == "cable" && hasValue) {
        if (value == "usb" || value == "usb2" || value == "ftdi") {
            // usb2 keeps the USB-Blaster byte protocol and only turns on the packet regrouping
            // done in feed.
            options.wire = value == "ftdi" ? SimWire::Mpsse : SimWire::Blaster;
            options.blaster2 = value == "usb2";
            return true;
        }
        error = "sim cable option cable needs usb, usb2 or ftdi, not \"" + std::string(value) + "\"";
        return false;
    }
    if (key == "board" && hasValue) {
        if (value == "on" || value == "off") {
            options.chain.off = value == "off";
            return true;
        }
        error = "sim cable option board needs on or off, not \"" + std::string(value) + "\"";
        return false;
    }
    if (key == "devices" && hasValue) {
        // The value here still holds the commas between devices, because optionEnd kept the whole
        // device list as one token.
        auto devices = parseSimDevices(value, error);
        if (!devices) return false;
        options.chain.devices = std::move(*devices);
        return true;
    }
    error = "unknown sim cable option \"" + std::string(token) +
            "\" (known: rate=BYTES_PER_SECOND, unplug-after=BYTES, absent, wav=OUT.wav, seconds=S, cable=usb|usb2|ftdi, "
            "devices=IDCODE/IRLEN,..., board=on|off)";
    return false;
}

// Where the option starting at `start` ends: at the next comma, except that
// devices= runs on over the commas that separate its devices (a device is
// IDCODE/IRLEN, never key=value).
std::size_t optionEnd(std::string_view text, std::size_t start) {
    // For "devices=4BA00477/4,02D020DD/10,board=off" starting at 0, the piece "02D020DD/10" has a
    // '/' and no '=', so the scan goes on; "board=off" has an '=', so the comma before it is
    // returned.
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) return text.size();
    if (!text.substr(start).starts_with("devices=")) return comma;
    while (comma != std::string_view::npos) {
        std::size_t next = text.find(',', comma + 1);
        if (next == std::string_view::npos) next = text.size();
        const std::string_view piece = text.substr(comma + 1, next - comma - 1);
        // A piece without a '/' also ends the list, so a following "absent" is read as its own
        // option.
        if (piece.find('=') != std::string_view::npos || piece.find('/') == std::string_view::npos) return comma;
        comma = next == text.size() ? std::string_view::npos : next;
    }
    return text.size();
}

}  // namespace

// A pacing slice holds rate × slice length bytes; beyond this it would wrap.
const std::uint64_t SimCableOptions::kMaxRate =
    std::numeric_limits<std::uint64_t>::max() / static_cast<std::uint64_t>(kPaceSlice.count());

std::optional<SimCableOptions> SimCableOptions::parse(std::string_view text, std::string& error) {
    SimCableOptions options;
    // An empty string gives the defaults without entering the loop; a trailing comma instead
    // yields an empty last token, which applyOption rejects as unknown.
    if (text.empty()) return options;
    bool secondsGiven = false;
    // The bound is <= so that the option after the last comma is still read; start becomes size +
    // 1 once the final token ends at the end of the text.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = optionEnd(text, start);
        if (!applyOption(options, text.substr(start, end - start), error)) return std::nullopt;
        if (text.substr(start, end - start).starts_with("seconds=")) secondsGiven = true;
        start = end + 1;
    }
    // Checked after every option is read, so seconds= may come before or after wav=.
    if (secondsGiven && options.wavPath.empty()) {
        error = "sim cable option seconds goes with wav=OUT.wav";
        return std::nullopt;
    }
    return options;
}

// One per backend, held by the backend and by every session, so the counts and the unplug point
// span all sessions.
struct SimCableBackend::Shared {
    explicit Shared(const SimCableOptions& options) : options(options) {}

    // How many of `wanted` bytes the cable still carries; the rest are lost
    // once the unplug point is reached.
    std::size_t accept(std::size_t wanted) {
        const std::lock_guard lock(mutex);
        std::size_t accepted = wanted;
        if (options.unplugAfter) {
            // With unplugAfter=70000 and 69990 already accepted, a 64-byte write gets 10; every
            // later write gets 0. The min keeps the subtraction from going below zero.
            const std::uint64_t left = *options.unplugAfter - std::min(*options.unplugAfter, wireAccepted);
            accepted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, left));
        }
        wireAccepted += accepted;
        return accepted;
    }

    bool unplugged() const {
        const std::lock_guard lock(mutex);
        return options.unplugAfter && wireAccepted >= *options.unplugAfter;
    }

    // Returns a copy of the pointer, so the caller may keep using the slot after the lock is
    // released and after its session has closed.
    std::shared_ptr<const BoardSlot> latestSlot() const {
        const std::lock_guard lock(mutex);
        return latest;
    }

    const SimCableOptions options;
    mutable std::mutex mutex;
    std::uint64_t wireAccepted = 0;       // guarded by mutex
    int opened = 0;                       // guarded by mutex
    int closed = 0;                       // guarded by mutex
    std::shared_ptr<BoardSlot> latest;    // guarded by mutex
};

namespace {

class SimCableSession : public CableSession {
public:
    SimCableSession(std::shared_ptr<SimCableBackend::Shared> shared, std::shared_ptr<BoardSlot> slot)
        : m_shared(std::move(shared)), m_slot(std::move(slot)) {}

    // Closing the cable is when the board has all it will get: with wav=,
    // it plays what it received.
    ~SimCableSession() override {
        {
            // Counted before any rendering, so sessionsClosed rises even if rendering fails.
            const std::lock_guard lock(m_shared->mutex);
            ++m_shared->closed;
        }
        if (m_shared->options.wavPath.empty()) return;
        SimSound sound;
        try {
            // Any std::exception from rendering is turned into a note, so the destructor itself
            // does not throw.
            sound = playReceived(m_shared->options);
        } catch (const std::exception& error) {
            sound.path = m_shared->options.wavPath;
            sound.note = error.what();  // no memory: the cable still closes
        }
        // Stored under the slot's lock, where lastReport picks it up.
        const std::lock_guard lock(m_slot->mutex);
        m_slot->sound = std::move(sound);
    }

    // Returns fewer than bytes.size() once the unplug point is reached; bytes beyond it never
    // reach the board.
    std::size_t write(std::span<const std::uint8_t> bytes) override {
        const std::size_t accepted = m_shared->accept(bytes.size());
        const std::span<const std::uint8_t> carried = bytes.first(accepted);
        if (m_shared->options.rate == 0) {
            feed(carried);
        } else {
            feedPaced(carried, m_shared->options.rate);
        }
        return accepted;
    }

    // The board answers as soon as it decodes a write: what is queued is
    // there at once, and nothing more will come without another write.
    std::size_t read(std::span<std::uint8_t> into, std::chrono::milliseconds /*timeout*/) override {
        // The timeout is ignored: waiting could bring nothing new, since replies appear only
        // during write.
        const std::lock_guard lock(m_slot->mutex);
        return m_slot->board.takeReplies(into);
    }

private:
    // Report and payload are copied under the lock and rendered outside it, so readers of the slot
    // are not held up for the length of the rendering.
    SimSound playReceived(const SimCableOptions& options) const {
        SimReport report;
        std::vector<std::uint8_t> image;
        {
            const std::lock_guard lock(m_slot->mutex);
            report = m_slot->board.report();
            const auto payload = m_slot->board.payload();
            image.assign(payload.begin(), payload.end());
        }
        SimSound sound;
        sound.path = options.wavPath;
        if (report.image != SimImage::Spc) {
            sound.note = report.image == SimImage::Rom ? "no sound to render: the board received a ROM image"
                                                       : "no sound to render: the board received no SPC image";
            return sound;
        }
        // A partial SPC transfer is reported with the counts rather than rendered.
        if (image.size() != kSpcPayloadBytes) {
            sound.note = "no sound to render: the SPC image arrived incomplete (" + std::to_string(image.size()) +
                         " of " + std::to_string(kSpcPayloadBytes) + " bytes)";
            return sound;
        }
        std::string error;
        const std::optional<BoardSound> rendered =
            renderSpcImageToWav(image, options.wavSeconds, options.wavPath, error);
        if (!rendered) {
            sound.note = error;
            return sound;
        }
        sound.written = true;
        sound.seconds = rendered->seconds();
        sound.peak = rendered->peak;
        return sound;
    }

    void feed(std::span<const std::uint8_t> bytes) {
        const std::lock_guard lock(m_slot->mutex);
        if (!m_shared->options.blaster2) {
            m_slot->board.feed(bytes);
            return;
        }
        // The board sees what a USB-Blaster II's CPLD gets: the packets.
        m_packer.pack(bytes, m_packets);
        std::size_t start = 0;
        // Each packet is fed and timed on its own, in order, all under one hold of the slot's
        // lock.
        for (const std::size_t end : m_packets.ends) {
            const auto packet = std::span(m_packets.bytes).subspan(start, end - start);
            m_slot->board.feed(packet);
            m_slot->blaster2Time.packet(packet);
            start = end;
        }
    }

    // A real cable drains at its rate: feed in slices and wait for each, so
    // whoever watches the board sees it fill gradually.
    void feedPaced(std::span<const std::uint8_t> bytes, std::uint64_t rate) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        // Integer division can give 0 for a low rate (rate=50 gives 0.5), so at least one byte is
        // fed per step.
        const std::size_t slice = static_cast<std::size_t>(std::max<std::uint64_t>(1, rate * kPaceSlice.count() / 1000));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::size_t take = std::min(slice, bytes.size() - done);
            feed(bytes.subspan(done, take));
            done += take;
            // The deadline counts from the start of the whole write, so a late wake-up shortens
            // the next wait instead of adding up: at rate=250000, done=2500 falls due at 10 ms.
            const auto due = std::chrono::nanoseconds(static_cast<std::int64_t>(done * 1'000'000'000.0 / rate));
            std::this_thread::sleep_until(start + due);
        }
    }

    std::shared_ptr<SimCableBackend::Shared> m_shared;
    std::shared_ptr<BoardSlot> m_slot;
    Blaster2Packer m_packer;
    Blaster2Packets m_packets;
};

}  // namespace

SimCableBackend::SimCableBackend(SimCableOptions options)
    : m_options(options), m_shared(std::make_shared<Shared>(options)) {}

std::shared_ptr<SimCableBackend> SimCableBackend::create(std::string_view options, std::string& error) {
    const auto parsed = SimCableOptions::parse(options, error);
    if (!parsed) return nullptr;
    return std::make_shared<SimCableBackend>(*parsed);
}

// The checks run in this order: absent, then the cable name, then the unplug point; any failure
// leaves both session counts unchanged.
std::unique_ptr<CableSession> SimCableBackend::open(std::string_view description, std::string& failureDetail) {
    if (m_options.absent) {
        failureDetail = kSimCableAbsentText;
        return nullptr;
    }
    if (description != kCableDescription) {
        failureDetail = "no cable named \"" + std::string(description) + "\" (the simulated board is a \"" +
                        kCableDescription + "\")";
        return nullptr;
    }
    if (m_shared->unplugged()) {
        failureDetail = "the simulated USB-Blaster cable has been unplugged";
        return nullptr;
    }
    // A new slot replaces latest, so the reports follow the most recent session; an older slot
    // lives on only while its session holds it.
    auto slot = std::make_shared<BoardSlot>(m_options.wire, m_options.chain);
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->latest = slot;
        ++m_shared->opened;
    }
    return std::make_unique<SimCableSession>(m_shared, std::move(slot));
}

SimReport SimCableBackend::lastReport() const {
    const auto slot = m_shared->latestSlot();
    if (!slot) return SimReport{};
    const std::lock_guard lock(slot->mutex);
    SimReport report = slot->board.report();
    report.sound = slot->sound;
    // With usb2 the report carries the Blaster II packet timing kept in the slot next to the
    // board's own figures.
    if (m_options.blaster2) {
        report.timedCable = kBlaster2TimedCable;
        report.blasterTimes = slot->blaster2Time.times();
    }
    return report;
}

std::vector<std::uint8_t> SimCableBackend::lastPayload() const {
    const auto slot = m_shared->latestSlot();
    if (!slot) return {};
    const std::lock_guard lock(slot->mutex);
    const auto payload = slot->board.payload();
    // Copies the bytes out, so the result stays valid after the lock is released.
    return {payload.begin(), payload.end()};
}

bool SimCableBackend::hasSession() const { return m_shared->latestSlot() != nullptr; }

std::uint64_t SimCableBackend::wireBytesAccepted() const {
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->wireAccepted;
}

int SimCableBackend::sessionsOpened() const {
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->opened;
}

int SimCableBackend::sessionsClosed() const {
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->closed;
}
