// The USB-Blaster II over libusb: find it, load its firmware when it has
// none, wait for it to come back, then stream the byte protocol in packets
// that keep every byte-shift command whole.

#include "blaster2_cable.h"

#include "blaster2_firmware.h"
#include "blaster2_packets.h"
#include "fx2_loader.h"
#include "usb_access.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>
#include <utility>

namespace {

// Interface 0 carries both bulk endpoints. By the USB direction bit, 0x04 is OUT endpoint 4 and
// 0x88 is IN endpoint 8.
constexpr int kInterface = 0;
constexpr unsigned char kBulkOut = 0x04;
constexpr unsigned char kBulkIn = 0x88;
// As a USB bmRequestType, 0xC0 means device to host, vendor type, device recipient.
constexpr std::uint8_t kVendorInRequestType = 0xC0;
constexpr std::uint8_t kVersionRequest = 0x94;
constexpr std::size_t kVersionBytes = 5;
// read() sends this single byte by itself before each bulk read.
constexpr std::uint8_t kCopyTdoBuffer = 0x5F;
constexpr unsigned kControlTimeoutMs = 1000;
constexpr unsigned kBulkTimeoutMs = 5000;
// Packets handed to libusb per bulk transfer: a whole number of them, so the
// 64-byte edges stay where the packer put them.
constexpr std::size_t kTransferBytes = 1024 * kBlaster2PacketBytes;
// awaitReturn sleeps this long before each rescan, so the default 5000 ms wait allows about 100
// rescans.
constexpr auto kReturnPoll = std::chrono::milliseconds(50);

// Built once on first use and passed to every usb_access helper, so their errors name this cable
// and its rules file.
const CableWords& words() {
    static const CableWords text{"no USB-Blaster II found", "the USB-Blaster II", "60-travik-usb-blaster2.rules"};
    return text;
}

// Accepts both the bare id and the running id, so one scan sees cables with and without firmware.
bool isBlaster2(std::uint16_t vendor, std::uint16_t product) {
    return vendor == kAlteraUsbVendorId && (product == kBlaster2BareProductId || product == kBlaster2RunningProductId);
}

struct HandleClose {
    void operator()(libusb_device_handle* handle) const { libusb_close(handle); }
};
using DeviceHandle = std::unique_ptr<libusb_device_handle, HandleClose>;

// On failure this puts libusb's error text in failureDetail and returns no context.
std::optional<UsbContext> newContext(std::string& failureDetail) {
    libusb_context* raw = nullptr;
    if (const int rc = libusb_init(&raw); rc != 0) {
        failureDetail = libusbText(rc, words());
        return std::nullopt;
    }
    return UsbContext(raw);
}

// An absent pick field matches anything. A bus in the pick is only matched together with its
// address.
bool fits(const SeenDevice& device, const Blaster2Pick& pick) {
    if (pick.bus && (device.bus != *pick.bus || device.address != *pick.address)) return false;
    // A cable without firmware has no serial of its own yet: a serial picks
    // only among running ones.
    if (pick.serial && (device.productId != kBlaster2RunningProductId || device.serial != *pick.serial)) return false;
    return true;
}

// With an empty pick this returns explainNoMatch's text as it stands. With serial "A" and nothing
// unreadable, it returns `no USB-Blaster II with serial "A"`. Any other explanation is added in
// parentheses.
std::string noneFound(const std::vector<SeenDevice>& devices, const Blaster2Pick& pick) {
    const std::string unreadable = explainNoMatch(devices, words());
    if (pick.describe().empty()) return unreadable;
    const std::string none = "no USB-Blaster II with " + pick.describe();
    return unreadable == words().noCable ? none : none + " (" + unreadable + ")";
}

DeviceHandle openDevice(libusb_device* device, std::string& failureDetail) {
    libusb_device_handle* raw = nullptr;
    if (const int rc = libusb_open(device, &raw); rc != 0) {
        failureDetail = libusbText(rc, words());
        return nullptr;
    }
    return DeviceHandle(raw);
}

// Checks the whole file, then sends it; nothing goes out for a bad file.
bool loadFirmware(libusb_device* device, const Blaster2Pick& pick, std::string& failureDetail) {
    // The search runs before anything else, so a missing file fails without touching the device.
    const FirmwareSearch search = searchBlaster2Firmware(pick.firmware);
    if (!search.path) {
        failureDetail = search.message;
        return false;
    }
    std::string error;
    // The whole hex file is parsed into sections before the handle is opened.
    const auto sections = readIntelHexFile(*search.path, error);
    if (!sections) {
        failureDetail = "the USB-Blaster II's firmware cannot be used: " + error;
        return false;
    }
    // This handle closes when the function returns; the loaded cable is found again by
    // awaitReturn.
    const DeviceHandle handle = openDevice(device, failureDetail);
    if (!handle) return false;
    // The requests go out in order. A request that fails, or moves fewer bytes than its data
    // holds, ends the load. A short transfer, such as 10 of 16 bytes, is reported as
    // LIBUSB_ERROR_IO.
    for (Fx2Request& request : fx2LoadSequence(*sections)) {
        const int rc = libusb_control_transfer(handle.get(), request.requestType, request.request, request.value,
                                               request.index, request.data.data(),
                                               static_cast<std::uint16_t>(request.data.size()), kControlTimeoutMs);
        if (rc < 0 || static_cast<std::size_t>(rc) != request.data.size()) {
            failureDetail = "loading the USB-Blaster II's firmware failed: " +
                            libusbText(rc < 0 ? rc : LIBUSB_ERROR_IO, words());
            return false;
        }
    }
    return true;
}

// m_context is declared before m_handle, so the handle is closed before the context it came from
// is destroyed.
class Blaster2Session final : public CableSession {
public:
    Blaster2Session(UsbContext context, DeviceHandle handle)
        : m_context(std::move(context)), m_handle(std::move(handle)) {}
    // The interface is released while the handle is still open, and then the handle is closed.
    ~Blaster2Session() override {
        libusb_release_interface(m_handle.get(), kInterface);
        m_handle.reset();
    }
    Blaster2Session(const Blaster2Session&) = delete;
    Blaster2Session& operator=(const Blaster2Session&) = delete;

    // This must succeed before write() or read() is used. Auto-detach lets the claim take the
    // interface from a kernel driver.
    bool start(std::string& failureDetail) {
        libusb_set_auto_detach_kernel_driver(m_handle.get(), 1);
        if (const int rc = libusb_claim_interface(m_handle.get(), kInterface); rc != 0) {
            failureDetail = libusbText(rc, words());
            return false;
        }
        // The version answer is not inspected. Only the control transfer's success counts, as
        // proof that the firmware answers.
        std::uint8_t version[kVersionBytes] = {};
        const int rc = libusb_control_transfer(m_handle.get(), kVendorInRequestType, kVersionRequest, 0, 0, version,
                                               kVersionBytes, kControlTimeoutMs);
        if (rc < 0) {
            failureDetail = "the USB-Blaster II does not answer: " + libusbText(rc, words());
            return false;
        }
        return true;
    }

    // A shortfall, however small, is a failed write: the count is of packed
    // bytes, which do not map one to one onto the stream's.
    std::size_t write(std::span<const std::uint8_t> bytes) override {
        // The packer keeps its state between calls, so a command whose data bytes span two write()
        // calls continues in the next packing.
        m_packer.pack(bytes, m_packets);
        std::size_t start = 0;
        // Transfers go out in order, and the first failed one ends the write.
        for (const std::size_t end : transferEnds()) {
            if (!send(std::span(m_packets.bytes).subspan(start, end - start))) {
                // The count is clamped below bytes.size(), so a failure never reports the whole
                // stream written. For example, a 100-byte stream that fails after 65536 packed
                // bytes went out returns 99. A failure in the first transfer returns 0.
                return std::min(start, bytes.size() == 0 ? 0 : bytes.size() - 1);
            }
            start = end;
        }
        return bytes.size();
    }

    // Returns 0 when the copy command cannot be sent.
    std::size_t read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) override {
        if (into.empty()) return 0;
        const std::uint8_t copy[] = {kCopyTdoBuffer};
        // The copy command goes out before any bulk read.
        if (!send(copy)) return 0;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::size_t got = 0;
        while (got < into.size()) {
            // Rounded up: truncation would end the read up to a millisecond early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // With a zero timeout, no bulk read is made after the copy command.
            if (left.count() <= 0) break;
            int count = 0;
            // Timeouts keep the loop going until the deadline. Any other error stops it with what
            // has arrived.
            const int rc = libusb_bulk_transfer(m_handle.get(), kBulkIn, into.data() + got,
                                                static_cast<int>(into.size() - got), &count,
                                                static_cast<unsigned>(left.count()));
            // Bytes counted by a transfer that also reported an error are still kept.
            got += static_cast<std::size_t>(std::max(count, 0));
            if (rc != 0 && rc != LIBUSB_ERROR_TIMEOUT) break;
        }
        return got;
    }

private:
    // A transfer ends at a short packet (USB ends it there anyway) or at the
    // transfer size.
    std::vector<std::size_t> transferEnds() const {
        // Example: packet ends {64, 127, 191}. The 63-byte packet closes a transfer at 127, and
        // 191 closes the last one.
        std::vector<std::size_t> ends;
        std::size_t start = 0;
        std::size_t previous = 0;
        for (const std::size_t end : m_packets.ends) {
            const bool shortPacket = end - previous < kBlaster2PacketBytes;
            // The last condition closes a final full packet that would not otherwise end a
            // transfer.
            if (end - start >= kTransferBytes || shortPacket || end == m_packets.bytes.size()) {
                ends.push_back(end);
                start = end;
            }
            previous = end;
        }
        return ends;
    }

    // Partial counts move done forward, and the loop retries the rest until an error stops it.
    bool send(std::span<const std::uint8_t> bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            int count = 0;
            // libusb takes a non-const pointer for either direction. An OUT transfer only reads
            // from it.
            const int rc = libusb_bulk_transfer(m_handle.get(), kBulkOut, const_cast<std::uint8_t*>(bytes.data() + done),
                                                static_cast<int>(bytes.size() - done), &count, kBulkTimeoutMs);
            done += static_cast<std::size_t>(std::max(count, 0));
            if (rc != 0) return false;
        }
        return true;
    }

    UsbContext m_context;
    DeviceHandle m_handle;
    // m_packets is reused across writes. pack() clears it, which keeps its capacity.
    Blaster2Packer m_packer;
    Blaster2Packets m_packets;
};

// Each open() builds a new libusb context and rescans the bus. Only the pick and the wait are kept
// between calls.
class Blaster2Backend final : public CableBackend {
public:
    Blaster2Backend(Blaster2Pick pick, std::chrono::milliseconds returnWait)
        : m_pick(std::move(pick)), m_returnWait(returnWait) {}

    // The string_view argument is not used.
    std::unique_ptr<CableSession> open(std::string_view, std::string& failureDetail) override {
        auto context = newContext(failureDetail);
        if (!context) return nullptr;
        DeviceList list;
        const auto devices = seeDevices(context->get(), list, isBlaster2, words(), failureDetail);
        if (!devices) return nullptr;
        // The first cable in scan order that opened without error and fits the pick is taken.
        const auto chosen = std::ranges::find_if(*devices, [&](const SeenDevice& device) {
            return device.openError == 0 && fits(device, m_pick);
        });
        if (chosen == devices->end()) {
            failureDetail = noneFound(*devices, m_pick);
            return nullptr;
        }
        libusb_device* running = chosen->device;
        // The running cables' bus and address pairs are noted first, so awaitReturn cannot mistake
        // one of them for the cable being loaded.
        if (chosen->productId == kBlaster2BareProductId) {
            std::set<std::pair<int, int>> before;
            for (const SeenDevice& device : *devices) {
                if (device.productId == kBlaster2RunningProductId) before.insert({device.bus, device.address});
            }
            if (!loadFirmware(chosen->device, m_pick, failureDetail)) return nullptr;
            list.reset();
            running = awaitReturn(context->get(), list, chosen->bus, before, failureDetail);
            if (running == nullptr) return nullptr;
        }
        DeviceHandle handle = openDevice(running, failureDetail);
        if (!handle) return nullptr;
        // The context moves into the session, so it lives as long as the handle.
        auto session = std::make_unique<Blaster2Session>(std::move(*context), std::move(handle));
        if (!session->start(failureDetail)) return nullptr;
        return session;
    }

private:
    // The loaded cable leaves the bus and comes back on the same bus under its
    // working id, at an address that was not a running cable's before.
    libusb_device* awaitReturn(libusb_context* context, DeviceList& list, int bus,
                               const std::set<std::pair<int, int>>& before, std::string& failureDetail) const {
        // The do-while rescans at least once, even with a very short wait. Sleeping first gives
        // the cable time to leave the bus.
        const auto deadline = std::chrono::steady_clock::now() + m_returnWait;
        do {
            std::this_thread::sleep_for(kReturnPoll);
            list.reset();
            std::string detail;
            const auto devices = seeDevices(context, list, isBlaster2, words(), detail);
            // Scan failures are ignored, and their text is dropped until the deadline.
            if (!devices) continue;
            for (const SeenDevice& device : *devices) {
                if (device.productId == kBlaster2RunningProductId && device.bus == bus &&
                    !before.contains({device.bus, device.address}) && device.openError == 0) {
                    return device.device;
                }
            }
        } while (std::chrono::steady_clock::now() < deadline);
        // The wait is shown in seconds with one decimal: 5000 ms becomes "5.0", and the largest
        // allowed wait becomes "600.0".
        char waited[32];
        std::snprintf(waited, sizeof waited, "%.1f", static_cast<double>(m_returnWait.count()) / 1000.0);
        failureDetail = std::string("the USB-Blaster II took its firmware but did not come back within ") + waited +
                        " s; unplug it, plug it in again and retry";
        return nullptr;
    }

    const Blaster2Pick m_pick;
    const std::chrono::milliseconds m_returnWait;
};

}  // namespace

// Example: bus 1, address 4 and serial "A" give `bus 1 address 4, serial "A"`. A missing address
// prints as 0.
std::string Blaster2Pick::describe() const {
    std::string text;
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (bus) add("bus " + std::to_string(*bus) + " address " + std::to_string(address.value_or(0)));
    if (serial) add("serial \"" + *serial + "\"");
    return text;
}

// Only a whole base-10 number that strtol consumes to the end is accepted. "2500" gives 2500 ms.
// "2.5", "0", "700000" and an empty value give the default.
std::chrono::milliseconds blaster2ReturnWait() {
    const char* text = std::getenv(kBlaster2ReturnWaitVariable);
    if (text == nullptr || *text == '\0') return kBlaster2ReturnWait;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > 600000) return kBlaster2ReturnWait;
    return std::chrono::milliseconds(value);
}

FirmwareSearch searchBlaster2Firmware(const std::optional<std::string>& explicitPath) {
    FirmwarePlaces places;
    places.explicitPath = explicitPath;
    // An empty QUARTUS_ROOTDIR counts as unset. An empty HOME passes through as empty, and the
    // search skips it.
    if (const char* root = std::getenv("QUARTUS_ROOTDIR"); root != nullptr && *root != '\0') places.quartusRootDir = root;
    if (const char* home = std::getenv("HOME"); home != nullptr) places.home = home;
    return findBlaster2Firmware(places);
}

// The backend copies the pick, so later changes to the caller's pick do not affect it.
std::shared_ptr<CableBackend> makeBlaster2CableBackend(const Blaster2Pick& pick, std::chrono::milliseconds returnWait) {
    return std::make_shared<Blaster2Backend>(pick, returnWait);
}
