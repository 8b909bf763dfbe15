/*
 * Emulates FTDI-based USB cables under umockdev so that libusb and libftdi talk to them as to real
 * usbfs devices. Each plugged cable gets a State, reached from a umockdev ioctl handler that runs
 * on the testbed's own thread; submitted URBs are answered at once and queued per opened file
 * until the client reaps them. Bulk OUT bytes are recorded and fed to a SimBoard, and bulk IN
 * reads hand back that board's replies framed into packets behind two status bytes. A setup can
 * make reads wait until they are discarded, fail the interface claim or cut the cable off after a
 * byte count. The test thread reads the recorded traffic through the const accessors, which take
 * the same mutex as the handler.
 */
#include "emulated_blaster.h"

#include "sim_board.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>

namespace {

// Deleter for GObject references, so a umockdev object is released once when its owning pointer
// goes.
struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

// Deleter for strings that GLib allocates and the caller must free.
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GText = std::unique_ptr<gchar, GFree>;

// The usbfs endpoint addresses: 0x81/0x02 are channel A's bulk IN/OUT, 0x83/0x04 channel B's,
// matching configDescriptor.
constexpr std::uint8_t kBulkOut = 0x02;
constexpr std::uint8_t kBulkOutB = 0x04;
constexpr std::uint8_t kBulkIn = 0x81;
constexpr std::uint8_t kBulkInB = 0x83;
constexpr std::uint8_t kGetDescriptor = 0x06;
constexpr std::uint8_t kDescriptorDevice = 0x01;
constexpr std::uint8_t kDescriptorConfig = 0x02;
constexpr std::uint8_t kDescriptorString = 0x03;

// What the cable says about itself. libftdi tells the chips apart by
// bcdDevice: 4.00 an FT245BM, 7.00 an FT2232H, 9.00 an FT232H.
std::vector<std::uint8_t> deviceDescriptor(const BlasterSetup& setup) {
    // bcdUSB becomes 1.10 on the full-speed FT245 and 2.00 on the H chips; string indexes 1, 2 and
    // 3 point at answerDescriptor's manufacturer, product and serial.
    const std::uint8_t release = setup.chip == FtdiChip::Ft2232h ? 0x07 : setup.chip == FtdiChip::Ft232h ? 0x09 : 0x04;
    const std::uint8_t usbMajor = setup.chip == FtdiChip::Ft245 ? 0x01 : 0x02;
    return {0x12, 0x01, 0x10, usbMajor, 0x00, 0x00, 0x00, 0x08,
            static_cast<std::uint8_t>(setup.vendorId & 0xFF), static_cast<std::uint8_t>(setup.vendorId >> 8),
            static_cast<std::uint8_t>(setup.productId & 0xFF), static_cast<std::uint8_t>(setup.productId >> 8),
            0x00, release, 0x01, 0x02, 0x03, 0x01};
}

// One vendor-specific interface per channel, each with a bulk IN and a bulk
// OUT endpoint: 64-byte packets on the full-speed FT245, 512 on the H chips.
std::vector<std::uint8_t> configDescriptor(FtdiChip chip) {
    const std::uint8_t packet = chip == FtdiChip::Ft245 ? 0x40 : 0x00;
    const std::uint8_t packetHigh = chip == FtdiChip::Ft245 ? 0x00 : 0x02;
    const std::uint8_t interfaces = chip == FtdiChip::Ft2232h ? 2 : 1;
    // Each interface adds 23 bytes: a 9-byte interface descriptor and two 7-byte endpoint
    // descriptors. An FT2232H gives 9 + 2 * 23 = 55.
    const std::uint8_t total = static_cast<std::uint8_t>(9 + 23 * interfaces);
    std::vector<std::uint8_t> bytes = {0x09, 0x02, total, 0x00, interfaces, 0x01, 0x00, 0x80, 0x4B};
    const std::uint8_t endpoints[2][2] = {{kBulkIn, kBulkOut}, {kBulkInB, kBulkOutB}};
    for (std::uint8_t i = 0; i < interfaces; ++i) {
        // wMaxPacketSize is little-endian: 0x40 0x00 is 64, 0x00 0x02 is 512.
        const std::vector<std::uint8_t> interface = {0x09, 0x04, i, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0x00,
                                                     0x07, 0x05, endpoints[i][0], 0x02, packet, packetHigh, 0x01,
                                                     0x07, 0x05, endpoints[i][1], 0x02, packet, packetHigh, 0x01};
        bytes.insert(bytes.end(), interface.begin(), interface.end());
    }
    return bytes;
}

std::vector<std::uint8_t> stringDescriptor(const std::string& text) {
    // UTF-16LE by zero-extending each char, so only ASCII text comes out right. "FTDI" gives a
    // length byte of 2 + 2 * 4 = 10.
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(2 + 2 * text.size()), kDescriptorString};
    for (const char c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    }
    return bytes;
}

}  // namespace

// Everything one emulated cable knows. The handler thread writes these fields and the test thread
// reads them, both under the mutex.
struct EmulatedBlaster::State {
    BlasterSetup setup;
    mutable std::mutex mutex;
    std::vector<std::uint8_t> delivered;
    std::vector<std::uint8_t> deliveredOnB;
    std::vector<ControlRequest> controlRequests;
    std::vector<std::uint8_t> offeredAfterUnplug;
    std::size_t bulkOutTransfers = 0;
    std::size_t cancelledReads = 0;
    bool unplugged = false;
    // Channel A's board; plugIn always creates it, so bulkOut may call it without a check.
    std::unique_ptr<SimBoard> board;
    std::unique_ptr<SimBoard> boardOnB;  // an FT2232H's second channel: a board of its own
    // Bulk IN URBs held unanswered, with the client that submitted each.
    std::vector<std::pair<GRef<UMockdevIoctlClient>, GRef<UMockdevIoctlData>>> held;
    // Completed URBs waiting to be reaped, per open file of the device node:
    // libftdi opens the cable more than once.
    std::map<UMockdevIoctlClient*, std::deque<GRef<UMockdevIoctlData>>> reapable;

    // Unknown descriptor types and string indexes give an empty answer, which control turns into a
    // zero-length reply.
    std::vector<std::uint8_t> answerDescriptor(std::uint8_t type, std::uint8_t index) const {
        if (type == kDescriptorDevice) return deviceDescriptor(setup);
        if (type == kDescriptorConfig) return configDescriptor(setup.chip);
        if (type != kDescriptorString) return {};
        switch (index) {
        case 0: return {0x04, kDescriptorString, 0x09, 0x04};  // US English only
        case 1: return stringDescriptor(setup.manufacturer);
        case 2: return stringDescriptor(setup.product);
        case 3: return stringDescriptor(setup.serial);
        default: return {};
        }
    }

    // Setup packet in the first 8 bytes of the buffer, data after it.
    void control(usbdevfs_urb& urb, std::uint8_t* buffer) {
        // Zeroed first so a malformed setup packet still completes as a successful transfer of no
        // data.
        urb.status = 0;
        urb.actual_length = 0;
        if (buffer == nullptr || urb.buffer_length < 8) return;
        const std::uint8_t requestType = buffer[0];
        const std::uint8_t request = buffer[1];
        const std::uint16_t value = static_cast<std::uint16_t>(buffer[2] | buffer[3] << 8);
        const std::uint16_t index = static_cast<std::uint16_t>(buffer[4] | buffer[5] << 8);
        const std::uint16_t length = static_cast<std::uint16_t>(buffer[6] | buffer[7] << 8);
        // Host-to-device requests carry no answer. Vendor ones are logged with the byte count
        // delivered so far on both channels, so a test can tell where in the data stream each
        // request fell.
        if ((requestType & 0x80) == 0) {  // FTDI set-up requests: accepted
            if ((requestType & 0x60) == 0x40) controlRequests.push_back({request, value, index, delivered.size() + deliveredOnB.size()});
            return;
        }
        std::vector<std::uint8_t> answer;
        // Any device-to-host request other than GET_DESCRIPTOR reads back wLength zero bytes.
        if (request == kGetDescriptor) answer = answerDescriptor(value >> 8, value & 0xFF);
        else answer.assign(length, 0);
        // The copy is limited by wLength and by the buffer after its 8-byte setup header. For
        // example, wLength 18 against an 18-byte device descriptor copies 18.
        const std::size_t room = std::min<std::size_t>(length, static_cast<std::size_t>(urb.buffer_length) - 8);
        const std::size_t count = std::min(room, answer.size());
        std::copy_n(answer.begin(), count, buffer + 8);
        urb.actual_length = static_cast<int>(count);
    }

    // Returns false when the device is gone and the submit itself must fail.
    bool bulkOut(usbdevfs_urb& urb, const std::uint8_t* buffer) {
        const std::size_t length = buffer == nullptr ? 0 : static_cast<std::size_t>(urb.buffer_length);
        // Channel B is recorded and fed to its own board, if any, with no unplug accounting and no
        // transfer count.
        if (urb.endpoint == kBulkOutB) {  // channel B is never pulled in these tests
            deliveredOnB.insert(deliveredOnB.end(), buffer, buffer + length);
            if (boardOnB) boardOnB->feed(std::span<const std::uint8_t>(buffer, length));
            urb.actual_length = static_cast<int>(length);
            urb.status = 0;
            return true;
        }
        ++bulkOutTransfers;
        // Once unplugged, every further offer is kept for offeredAfterUnplug and the submit fails
        // with ENODEV.
        if (unplugged) {
            offeredAfterUnplug.insert(offeredAfterUnplug.end(), buffer, buffer + length);
            return false;
        }
        std::size_t accepted = length;
        // delivered never grows past unplugAfter, because reaching it sets unplugged, so this
        // subtraction stays non-negative. With unplugAfter 100, 90 delivered and 64 offered, 10
        // are accepted and 54 go to offeredAfterUnplug.
        if (setup.unplugAfter) accepted = std::min(length, *setup.unplugAfter - delivered.size());
        delivered.insert(delivered.end(), buffer, buffer + accepted);
        board->feed(std::span<const std::uint8_t>(buffer, accepted));
        offeredAfterUnplug.insert(offeredAfterUnplug.end(), buffer + accepted, buffer + length);
        unplugged = setup.unplugAfter && delivered.size() >= *setup.unplugAfter;
        urb.actual_length = static_cast<int>(accepted);
        // The transfer that crosses the limit still completes, short and with -ENODEV; the next
        // one fails at submit.
        urb.status = accepted < length ? -ENODEV : 0;
        return true;
    }

    // The board's answers so far, packet by packet, each packet opened by the
    // two modem-status bytes; a packet not full ends the transfer, as on the
    // chip. With nothing to answer, the status bytes alone.
    void bulkIn(usbdevfs_urb& urb, std::uint8_t* buffer) {
        // The status bytes are constants; nothing here changes them.
        constexpr std::array<std::uint8_t, 2> kModemStatus = {0x31, 0x60};
        const std::size_t packet = setup.chip == FtdiChip::Ft245 ? 64 : 512;
        const std::size_t room = buffer != nullptr ? static_cast<std::size_t>(urb.buffer_length) : 0;
        SimBoard* answering = urb.endpoint == kBulkIn ? board.get() : boardOnB.get();
        std::size_t used = 0;
        while (used + kModemStatus.size() <= room) {
            std::copy(kModemStatus.begin(), kModemStatus.end(), buffer + used);
            used += kModemStatus.size();
            // The room left counts the two status bytes just written, so a packet never spans past
            // the buffer. On the FT245 with room 512 and 100 replies pending, the first packet
            // carries 62 data bytes and the second 38; the loop then stops with actual_length 104.
            const std::size_t space = std::min(packet, room - used + kModemStatus.size()) - kModemStatus.size();
            const std::size_t taken = answering ? answering->takeReplies(std::span(buffer + used, space)) : 0;
            used += taken;
            // A short packet ends the transfer. Stopping when nothing is pending also avoids a
            // trailing packet of bare status bytes after a full one. A channel without a board
            // answers the status bytes only.
            if (taken < packet - kModemStatus.size() || !answering || answering->pendingReplies() == 0) break;
        }
        urb.actual_length = static_cast<int>(used);
        urb.status = 0;
    }

    // A held URB the client gave up on: it completes as cancelled.
    void discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        gulong address = 0;
        // The argument is the client-side address of the URB to cancel, compared with the
        // client_addr of each held URB from the same client.
        std::memcpy(&address, arg->data, std::min<std::size_t>(sizeof address, static_cast<std::size_t>(arg->data_len)));
        const std::lock_guard lock(mutex);
        const auto found = std::ranges::find_if(held, [&](const auto& entry) {
            return entry.first.get() == client && entry.second->client_addr == address;
        });
        if (found == held.end()) {
            // No held URB matches, as when it was reaped already; the discard fails with EINVAL.
            umockdev_ioctl_client_complete(client, -1, EINVAL);  // reaped already
            return;
        }
        auto& urb = *reinterpret_cast<usbdevfs_urb*>(found->second->data);
        urb.status = -ENOENT;
        urb.actual_length = 0;
        ++cancelledReads;
        // The URB moves to the reap queue first, then its now-empty held entry is erased, so the
        // client reaps it with -ENOENT and no data.
        makeReapable(client, std::move(found->second));
        held.erase(found);
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    void makeReapable(UMockdevIoctlClient* client, GRef<UMockdevIoctlData> urbData) {
        auto& queue = reapable[client];
        // The queue's key is a raw client pointer, so the first waiting URB takes a reference.
        // reap drops it when the queue empties; ~State drops any left.
        if (queue.empty()) g_object_ref(client);  // keeps the key unique while URBs wait
        queue.push_back(std::move(urbData));
    }

    // Every URB completes at once, but a held read: the device file is a
    // plain file that always polls ready, so a URB left pending makes libusb
    // spin until its timeout cancels it.
    void submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        // The URB struct and then its data buffer, through the buffer pointer inside it, are
        // mapped from the client's memory. This happens before the lock is taken.
        GRef<UMockdevIoctlData> urbData(umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr));
        if (!urbData) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
        auto& urb = *reinterpret_cast<usbdevfs_urb*>(urbData->data);
        GRef<UMockdevIoctlData> bufferData;
        if (urb.buffer_length > 0) {
            bufferData.reset(umockdev_ioctl_data_resolve(urbData.get(), offsetof(usbdevfs_urb, buffer),
                                                         static_cast<gsize>(urb.buffer_length), nullptr));
        }
        std::uint8_t* buffer = bufferData ? bufferData->data : nullptr;
        const std::lock_guard lock(mutex);
        if (urb.type == USBDEVFS_URB_TYPE_CONTROL) {
            control(urb, buffer);
        } else if (urb.endpoint == kBulkOut || urb.endpoint == kBulkOutB) {
            if (!bulkOut(urb, buffer)) {
                umockdev_ioctl_client_complete(client, -1, ENODEV);
                return;
            }
        } else if (setup.holdReads) {
            held.emplace_back(GRef<UMockdevIoctlClient>(static_cast<UMockdevIoctlClient*>(g_object_ref(client))),
                              std::move(urbData));
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
        } else {
            bulkIn(urb, buffer);
        }
        // Everything but a refused bulk OUT or a held read becomes reapable at once, in submit
        // order per client.
        makeReapable(client, std::move(urbData));
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    // Blocking and non-blocking reaps behave alike: EAGAIN when nothing waits, since every answer
    // is ready at submit time.
    void reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        const std::lock_guard lock(mutex);
        const auto found = reapable.find(client);
        if (found == reapable.end() || found->second.empty()) {
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            return;
        }
        GRef<UMockdevIoctlData> pointer(umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr));
        if (!pointer) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
        // Writes the client's own URB address into the pointer the caller passed. That is how
        // libusb matches the reaped URB to its transfer.
        umockdev_ioctl_data_set_ptr(pointer.get(), 0, found->second.front().get());
        found->second.pop_front();
        if (found->second.empty()) {
            reapable.erase(found);
            g_object_unref(client);
        }
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    void capabilities(UMockdevIoctlClient* client, UMockdevIoctlData* arg) const {
        GRef<UMockdevIoctlData> data(umockdev_ioctl_data_resolve(arg, 0, sizeof(std::uint32_t), nullptr));
        if (!data) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return;
        }
        // A fixed capability set, the same for every setup; libusb reads it to decide how it
        // builds URBs.
        const std::uint32_t caps = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                   USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
        std::memcpy(data->data, &caps, sizeof caps);
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    // Every branch completes the client exactly once; requests not listed fail with ENOTTY.
    void handle(UMockdevIoctlClient* client) {
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        switch (umockdev_ioctl_client_get_request(client)) {
        case USBDEVFS_GET_CAPABILITIES: capabilities(client, arg); return;
        case USBDEVFS_SUBMITURB: submit(client, arg); return;
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: reap(client, arg); return;
        case USBDEVFS_CLAIMINTERFACE:
            // claimedElsewhere makes the interface claim fail with EBUSY, as if another program
            // held it.
            if (setup.claimedElsewhere) umockdev_ioctl_client_complete(client, -1, EBUSY);
            else umockdev_ioctl_client_complete(client, 0, 0);
            return;
        case USBDEVFS_RELEASEINTERFACE:
        case USBDEVFS_SETCONFIGURATION:
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESET:
        case USBDEVFS_RESETEP: umockdev_ioctl_client_complete(client, 0, 0); return;
        case USBDEVFS_GETDRIVER:
        // Both fail with ENODATA, which reads as no kernel driver bound to the interface.
        case USBDEVFS_IOCTL: umockdev_ioctl_client_complete(client, -1, ENODATA); return;  // no kernel driver bound
        case USBDEVFS_DISCARDURB: discard(client, arg); return;
        default: umockdev_ioctl_client_complete(client, -1, ENOTTY); return;
        }
    }

    ~State() {
        // Each queue still in the map holds one reference on its client, taken in makeReapable;
        // the URB data is released first, then the client.
        for (auto& [client, queue] : reapable) {
            queue.clear();
            g_object_unref(client);
        }
    }
};

namespace {

// Each handler is connected with its own State, so the cast recovers the cable it belongs to.
// Returning TRUE marks the ioctl as handled here.
gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer state) {
    static_cast<EmulatedBlaster::State*>(state)->handle(client);
    return TRUE;
}

// Takes ownership of a GLib string; a null one becomes empty.
std::string text(GText value) { return value ? std::string(value.get()) : std::string(); }

// Same device and inode means the two paths name one directory, whatever their spelling.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Formats one number with the given printf format, as in "%03d" turning 5 into "005" or "%04x"
// turning 0x6010 into "6010".
std::string twoDigits(const char* format, int value) {
    std::array<char, 16> buffer{};
    std::snprintf(buffer.data(), buffer.size(), format, value);
    return buffer.data();
}

}  // namespace

// The handlers are released after the testbed, whose thread runs them.
struct EmulatedBlaster::Testbed {
    std::vector<GRef<UMockdevIoctlBase>> handlers;
    GRef<UMockdevTestbed> testbed;
    // The testbed is reset explicitly in the body, before handlers is destroyed.
    ~Testbed() { testbed.reset(); }
};

// An empty optional plugs in no cable at all.
EmulatedBlaster::EmulatedBlaster(std::optional<BlasterSetup> setup)
    : EmulatedBlaster(setup ? std::vector<BlasterSetup>{*setup} : std::vector<BlasterSetup>{}) {}

EmulatedBlaster::EmulatedBlaster(const std::vector<BlasterSetup>& setups) : m_testbed(std::make_unique<Testbed>()) {
    m_testbed->testbed.reset(umockdev_testbed_new());
    m_rootDir = text(GText(umockdev_testbed_get_root_dir(m_testbed->testbed.get())));
    // Cable i sits on port 1-(i+1), so each cable gets a distinct sysfs name.
    for (std::size_t i = 0; i < setups.size(); ++i) plugIn(setups[i], i);
}

void EmulatedBlaster::plugIn(const BlasterSetup& setup, std::size_t index) {
    UMockdevTestbed* testbed = m_testbed->testbed.get();
    // State lives behind a unique_ptr, so its address, handed to the signal below, stays fixed as
    // m_states grows.
    auto& state = *m_states.emplace_back(std::make_unique<State>());
    state.setup = setup;
    state.board = std::make_unique<SimBoard>(setup.chip == FtdiChip::Ft245 ? SimWire::Blaster : SimWire::Mpsse, setup.chain);
    // An FT2232H gets a second MPSSE board on the same chain for channel B; the other chips have
    // no channel B board.
    if (setup.chip == FtdiChip::Ft2232h) state.boardOnB = std::make_unique<SimBoard>(SimWire::Mpsse, setup.chain);
    GRef<UMockdevIoctlBase>& handler = m_testbed->handlers.emplace_back(umockdev_ioctl_base_new());

    const std::string bus = twoDigits("%03d", kBus);
    const std::string address = twoDigits("%03d", setup.address);
    // The usbfs path libusb opens for bus and address, for example /dev/bus/usb/001/005.
    const std::string& devNode = m_devNodes.emplace_back("/dev/bus/usb/" + bus + "/" + address);
    g_signal_connect(handler.get(), "handle-ioctl", G_CALLBACK(onIoctl), &state);
    // The handler must be in place before the device node appears.
    if (!umockdev_testbed_attach_ioctl(testbed, devNode.c_str(), handler.get(), nullptr)) {
        throw std::runtime_error("umockdev: cannot attach the ioctl handler");
    }
    const std::string productId = twoDigits("%04x", setup.productId);
    const std::string vendorId = twoDigits("%04x", setup.vendorId);
    const char* speed = setup.chip == FtdiChip::Ft245 ? "12" : "480";
    const std::string busText = std::to_string(kBus);
    const std::string addressText = std::to_string(setup.address);
    const std::string port = "1-" + std::to_string(index + 1);
    GText sysPath(umockdev_testbed_add_device(
        testbed, "usb", port.c_str(), nullptr,
        // attributes
        "idVendor", vendorId.c_str(), "idProduct", productId.c_str(), "busnum", busText.c_str(), "devnum",
        addressText.c_str(), "speed", speed, "bConfigurationValue", "1", "bNumConfigurations", "1",
        "manufacturer", setup.manufacturer.c_str(), "product", setup.product.c_str(), "serial", setup.serial.c_str(), nullptr,
        // properties
        "DEVNAME", devNode.c_str(), "DEVTYPE", "usb_device", "BUSNUM", bus.c_str(), "DEVNUM", address.c_str(),
        "ID_VENDOR_ID", vendorId.c_str(), "ID_MODEL_ID", productId.c_str(), nullptr));
    if (!sysPath) throw std::runtime_error("umockdev: cannot add the cable");
    // libusb reads the sysfs descriptors attribute to get the device and configuration descriptors
    // without asking the device. They must therefore match what control answers, which is why both
    // come from the same functions.
    std::vector<std::uint8_t> descriptors = deviceDescriptor(setup);
    const std::vector<std::uint8_t> config = configDescriptor(setup.chip);
    descriptors.insert(descriptors.end(), config.begin(), config.end());
    umockdev_testbed_set_attribute_binary(testbed, sysPath.get(), "descriptors", descriptors.data(),
                                          static_cast<gint>(descriptors.size()));
    // usbfs nodes are plain files in the testbed; adding the device does not make one.
    const std::string node = m_rootDir + devNode;
    GText folder(g_path_get_dirname(node.c_str()));
    // The empty file is what libusb opens; its ioctls then reach the attached handler.
    if (g_mkdir_with_parents(folder.get(), 0755) != 0 || !g_file_set_contents(node.c_str(), "", 0, nullptr)) {
        throw std::runtime_error("umockdev: cannot make " + node);
    }
}

EmulatedBlaster::~EmulatedBlaster() {
    m_testbed.reset();  // stops the handler thread before the state goes
}

// True only when this process's /sys is the testbed's sys directory, which happens when the
// umockdev preload is redirecting it. Tests skip otherwise.
bool EmulatedBlaster::active() const {
    return sameFile("/sys", text(GText(umockdev_testbed_get_sys_dir(m_testbed->testbed.get()))));
}

std::vector<std::uint8_t> EmulatedBlaster::delivered(std::size_t index) const {
    // Like the other counters below, an index past the last cable gives an empty or zero answer.
    // Each reader copies under the lock because the handler thread keeps writing.
    if (index >= m_states.size()) return {};  // no such cable: nothing reached it
    const State& state = *m_states[index];
    const std::lock_guard lock(state.mutex);
    return state.delivered;
}

std::vector<std::uint8_t> EmulatedBlaster::deliveredOnB(std::size_t index) const {
    if (index >= m_states.size()) return {};
    const State& state = *m_states[index];
    const std::lock_guard lock(state.mutex);
    return state.deliveredOnB;
}

std::vector<ControlRequest> EmulatedBlaster::controlRequests(std::size_t index) const {
    if (index >= m_states.size()) return {};
    const State& state = *m_states[index];
    const std::lock_guard lock(state.mutex);
    return state.controlRequests;
}

// Only the first cable is ever reported here.
std::vector<std::uint8_t> EmulatedBlaster::offeredAfterUnplug() const {
    if (m_states.empty()) return {};
    const State& state = *m_states[0];
    const std::lock_guard lock(state.mutex);
    return state.offeredAfterUnplug;
}

std::size_t EmulatedBlaster::bulkOutTransfers(std::size_t index) const {
    if (index >= m_states.size()) return 0;
    const State& state = *m_states[index];
    const std::lock_guard lock(state.mutex);
    return state.bulkOutTransfers;
}

// Unlike the other readers, a bad index throws through at().
SimReport EmulatedBlaster::boardReport(std::size_t index) const {
    const State& state = *m_states.at(index);
    const std::lock_guard lock(state.mutex);
    return state.board->report();
}

// Removes every permission bit from the first cable's node, so opening it fails. A root process
// also needs DacOverrideDropped on the thread that opens it.
void EmulatedBlaster::denyAccess() {
    const std::string node = m_rootDir + m_devNodes.at(0);
    if (::chmod(node.c_str(), 0) != 0) throw std::runtime_error("cannot restrict " + node);
}

std::size_t EmulatedBlaster::cancelledReads(std::size_t index) const {
    if (index >= m_states.size()) return 0;
    const State& state = *m_states[index];
    const std::lock_guard lock(state.mutex);
    return state.cancelledReads;
}
