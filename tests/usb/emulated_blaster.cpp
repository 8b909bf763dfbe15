#include "emulated_blaster.h"

#include "fx2_stream.h"
#include "sim_board.h"

#include <gtest/gtest.h>

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>

namespace {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GText = std::unique_ptr<gchar, GFree>;

constexpr std::uint8_t kBulkOut = 0x02;
constexpr std::uint8_t kBulkOutB = 0x04;
constexpr std::uint8_t kBulkIn = 0x81;
constexpr std::uint8_t kGetDescriptor = 0x06;
constexpr std::uint8_t kDescriptorDevice = 0x01;
constexpr std::uint8_t kDescriptorConfig = 0x02;
constexpr std::uint8_t kDescriptorString = 0x03;
constexpr std::uint8_t kFirmwareLoad = 0xA0;
constexpr std::uint16_t kCpucs = 0xE600;
constexpr std::uint8_t kVersionRequest = 0x94;
// Our stand-in firmware's version answer.
constexpr std::array<std::uint8_t, 5> kFirmwareVersion = {0x54, 0x52, 0x01, 0x00, 0x07};

}  // namespace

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
    std::unique_ptr<SimBoard> board;
    std::unique_ptr<Fx2Stream> fx2;  // the USB-Blaster II's firmware in front of the board
    // The FX2 leaves the bus and comes back under a new node: ioctls on a node
    // of an older generation find the device gone.
    int generation = 0;
    bool firmwareRunning = false;
    std::function<void()> leaveBus;  // schedules the return; set before any ioctl
    std::string sysPath;
    std::string devNode;
    // Bulk IN URBs held unanswered, with the client that submitted each.
    std::vector<std::pair<GRef<UMockdevIoctlClient>, GRef<UMockdevIoctlData>>> held;
    // Completed URBs waiting to be reaped, per open file of the device node:
    // libftdi opens the cable more than once.
    std::map<UMockdevIoctlClient*, std::deque<GRef<UMockdevIoctlData>>> reapable;

    std::uint16_t productId() const { return firmwareRunning ? kFx2RunningProductId : setup.productId; }
    bool isFx2() const { return setup.chip == UsbChip::Fx2; }

    // CPUCS = 0 on a bare FX2 starts its firmware, which leaves the bus.
    void startFirmwareIf(const ControlRequest& request) {
        if (!isBareFx2(setup.chip, productId()) || request.request != kFirmwareLoad || request.value != kCpucs ||
            request.data.empty() || request.data[0] != 0) {
            return;
        }
        ++generation;
        firmwareRunning = true;
        leaveBus();
    }

    std::vector<std::uint8_t> answerDescriptor(std::uint8_t type, std::uint8_t index) const {
        if (type == kDescriptorDevice) return deviceDescriptor(setup.chip, setup.vendorId, productId());
        if (type == kDescriptorConfig) return configDescriptor(setup.chip, productId());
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
        urb.status = 0;
        urb.actual_length = 0;
        if (buffer == nullptr || urb.buffer_length < 8) return;
        const std::uint8_t requestType = buffer[0];
        const std::uint8_t request = buffer[1];
        const std::uint16_t value = static_cast<std::uint16_t>(buffer[2] | buffer[3] << 8);
        const std::uint16_t index = static_cast<std::uint16_t>(buffer[4] | buffer[5] << 8);
        const std::uint16_t length = static_cast<std::uint16_t>(buffer[6] | buffer[7] << 8);
        const std::size_t room = std::min<std::size_t>(length, static_cast<std::size_t>(urb.buffer_length) - 8);
        if ((requestType & 0x80) == 0) {  // FTDI set-up requests and the FX2's firmware load: accepted
            urb.actual_length = static_cast<int>(room);
            if ((requestType & 0x60) != 0x40) return;
            ControlRequest& taken = controlRequests.emplace_back(
                ControlRequest{request, value, index, delivered.size() + deliveredOnB.size(), {buffer + 8, buffer + 8 + room}});
            startFirmwareIf(taken);
            return;
        }
        std::vector<std::uint8_t> answer;
        if (request == kGetDescriptor) answer = answerDescriptor(value >> 8, value & 0xFF);
        else if (isFx2() && firmwareRunning && request == kVersionRequest) answer.assign(kFirmwareVersion.begin(), kFirmwareVersion.end());
        else answer.assign(length, 0);
        const std::size_t count = std::min(room, answer.size());
        std::copy_n(answer.begin(), count, buffer + 8);
        urb.actual_length = static_cast<int>(count);
    }

    // Returns false when the device is gone and the submit itself must fail.
    bool bulkOut(usbdevfs_urb& urb, const std::uint8_t* buffer) {
        const std::size_t length = buffer == nullptr ? 0 : static_cast<std::size_t>(urb.buffer_length);
        if (!isFx2() && urb.endpoint == kBulkOutB) {  // channel B is never pulled in these tests
            deliveredOnB.insert(deliveredOnB.end(), buffer, buffer + length);
            urb.actual_length = static_cast<int>(length);
            urb.status = 0;
            return true;
        }
        ++bulkOutTransfers;
        if (unplugged) {
            offeredAfterUnplug.insert(offeredAfterUnplug.end(), buffer, buffer + length);
            return false;
        }
        std::size_t accepted = length;
        if (setup.unplugAfter) accepted = std::min(length, *setup.unplugAfter - delivered.size());
        delivered.insert(delivered.end(), buffer, buffer + accepted);
        if (fx2) fx2->transfer(std::span<const std::uint8_t>(buffer, accepted));
        else board->feed(std::span<const std::uint8_t>(buffer, accepted));
        offeredAfterUnplug.insert(offeredAfterUnplug.end(), buffer + accepted, buffer + length);
        unplugged = setup.unplugAfter && delivered.size() >= *setup.unplugAfter;
        urb.actual_length = static_cast<int>(accepted);
        urb.status = accepted < length ? -ENODEV : 0;
        return true;
    }

    // The board's answers so far, packet by packet, each packet opened by the
    // two modem-status bytes; a packet not full ends the transfer, as on the
    // chip. With nothing to answer, the status bytes alone.
    void bulkIn(usbdevfs_urb& urb, std::uint8_t* buffer) {
        if (fx2) {  // no status bytes; what 0x5F copied, else a zero-length packet
            const std::size_t room = buffer != nullptr ? static_cast<std::size_t>(urb.buffer_length) : 0;
            urb.actual_length = static_cast<int>(fx2->read(std::span(buffer, room)));
            urb.status = 0;
            return;
        }
        constexpr std::array<std::uint8_t, 2> kModemStatus = {0x31, 0x60};
        const std::size_t packet = setup.chip == UsbChip::Ft245 ? 64 : 512;
        const std::size_t room = buffer != nullptr ? static_cast<std::size_t>(urb.buffer_length) : 0;
        const bool answers = urb.endpoint == kBulkIn;  // channel B has no board
        std::size_t used = 0;
        while (used + kModemStatus.size() <= room) {
            std::copy(kModemStatus.begin(), kModemStatus.end(), buffer + used);
            used += kModemStatus.size();
            const std::size_t space = std::min(packet, room - used + kModemStatus.size()) - kModemStatus.size();
            const std::size_t taken = answers ? board->takeReplies(std::span(buffer + used, space)) : 0;
            used += taken;
            if (taken < packet - kModemStatus.size() || board->pendingReplies() == 0) break;
        }
        urb.actual_length = static_cast<int>(used);
        urb.status = 0;
    }

    // A held URB the client gave up on: it completes as cancelled.
    void discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
        gulong address = 0;
        std::memcpy(&address, arg->data, std::min<std::size_t>(sizeof address, static_cast<std::size_t>(arg->data_len)));
        const std::lock_guard lock(mutex);
        const auto found = std::ranges::find_if(held, [&](const auto& entry) {
            return entry.first.get() == client && entry.second->client_addr == address;
        });
        if (found == held.end()) {
            umockdev_ioctl_client_complete(client, -1, EINVAL);  // reaped already
            return;
        }
        auto& urb = *reinterpret_cast<usbdevfs_urb*>(found->second->data);
        urb.status = -ENOENT;
        urb.actual_length = 0;
        ++cancelledReads;
        makeReapable(client, std::move(found->second));
        held.erase(found);
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    void makeReapable(UMockdevIoctlClient* client, GRef<UMockdevIoctlData> urbData) {
        auto& queue = reapable[client];
        if (queue.empty()) g_object_ref(client);  // keeps the key unique while URBs wait
        queue.push_back(std::move(urbData));
    }

    // Every URB completes at once, but a held read: the device file is a
    // plain file that always polls ready, so a URB left pending makes libusb
    // spin until its timeout cancels it.
    void submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg, int nodeGeneration) {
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
        if (nodeGeneration != generation) {  // the FX2 left this address
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return;
        }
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
        makeReapable(client, std::move(urbData));
        umockdev_ioctl_client_complete(client, 0, 0);
    }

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
        const std::uint32_t caps = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                   USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
        std::memcpy(data->data, &caps, sizeof caps);
        umockdev_ioctl_client_complete(client, 0, 0);
    }

    bool current(int nodeGeneration) const {
        const std::lock_guard lock(mutex);
        return nodeGeneration == generation;
    }

    void handle(UMockdevIoctlClient* client, int nodeGeneration) {
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        switch (umockdev_ioctl_client_get_request(client)) {
        case USBDEVFS_GET_CAPABILITIES: capabilities(client, arg); return;
        case USBDEVFS_SUBMITURB: submit(client, arg, nodeGeneration); return;
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: reap(client, arg); return;
        case USBDEVFS_CLAIMINTERFACE:
            if (!current(nodeGeneration)) umockdev_ioctl_client_complete(client, -1, ENODEV);
            else if (setup.claimedElsewhere) umockdev_ioctl_client_complete(client, -1, EBUSY);
            else umockdev_ioctl_client_complete(client, 0, 0);
            return;
        case USBDEVFS_RELEASEINTERFACE:
        case USBDEVFS_SETCONFIGURATION:
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESET:
        case USBDEVFS_RESETEP: umockdev_ioctl_client_complete(client, 0, 0); return;
        case USBDEVFS_GETDRIVER:
        case USBDEVFS_IOCTL: umockdev_ioctl_client_complete(client, -1, ENODATA); return;  // no kernel driver bound
        case USBDEVFS_DISCARDURB: discard(client, arg); return;
        default: umockdev_ioctl_client_complete(client, -1, ENOTTY); return;
        }
    }

    ~State() {
        for (auto& [client, queue] : reapable) {
            queue.clear();
            g_object_unref(client);
        }
    }
};

// What one device node's ioctl handler answers for: the cable, and which of
// its appearances on the bus the node belongs to.
struct EmulatedBlaster::Node {
    State* state;
    int generation;
};

namespace {

gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer node) {
    const auto& target = *static_cast<const EmulatedBlaster::Node*>(node);
    target.state->handle(client, target.generation);
    return TRUE;
}

std::string text(GText value) { return value ? std::string(value.get()) : std::string(); }

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::string twoDigits(const char* format, int value) {
    std::array<char, 16> buffer{};
    std::snprintf(buffer.data(), buffer.size(), format, value);
    return buffer.data();
}

}  // namespace

// The handlers are released after the testbed, whose thread runs them. The
// helper thread adds to them while the FX2 comes back.
struct EmulatedBlaster::Testbed {
    std::mutex mutex;
    std::vector<GRef<UMockdevIoctlBase>> handlers;
    std::deque<Node> nodes;  // the handlers' user data, at fixed addresses
    GRef<UMockdevTestbed> testbed;
    ~Testbed() { testbed.reset(); }
};

// The FX2's return to the bus, done on a thread of its own: the ioctl
// handler that sees CPUCS = 0 must complete that request first, and the
// testbed's thread runs the handlers.
class EmulatedBlaster::Returns {
public:
    explicit Returns(std::function<void(std::size_t)> work)
        : m_work(std::move(work)), m_thread([this](std::stop_token stop) { run(stop); }) {}
    void schedule(std::size_t index) {
        {
            const std::lock_guard lock(m_mutex);
            m_pending.push_back(index);
        }
        m_wake.notify_one();
    }
    // Finishes the return under way, if any; later ones are dropped.
    void stop() {
        m_thread.request_stop();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    void run(const std::stop_token& stop) {
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(m_mutex);
                if (!m_wake.wait(lock, stop, [this] { return !m_pending.empty(); })) return;
                index = m_pending.front();
                m_pending.pop_front();
            }
            m_work(index);
        }
    }

    std::function<void(std::size_t)> m_work;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<std::size_t> m_pending;
    std::jthread m_thread;  // last: it uses the members above
};

EmulatedBlaster::EmulatedBlaster(std::optional<BlasterSetup> setup)
    : EmulatedBlaster(setup ? std::vector<BlasterSetup>{*setup} : std::vector<BlasterSetup>{}) {}

EmulatedBlaster::EmulatedBlaster(const std::vector<BlasterSetup>& setups)
    : m_testbed(std::make_unique<Testbed>()),
      m_returns(std::make_unique<Returns>([this](std::size_t index) { comeBack(index); })) {
    m_testbed->testbed.reset(umockdev_testbed_new());
    m_rootDir = text(GText(umockdev_testbed_get_root_dir(m_testbed->testbed.get())));
    for (std::size_t i = 0; i < setups.size(); ++i) {
        auto& state = *m_states.emplace_back(std::make_unique<State>());
        state.setup = setups[i];
        const SimWire wire = state.setup.chip == UsbChip::Ft2232h || state.setup.chip == UsbChip::Ft232h
                                 ? SimWire::Mpsse
                                 : SimWire::Blaster;
        state.board = std::make_unique<SimBoard>(wire, state.setup.chain);
        if (state.setup.chip == UsbChip::Fx2) {
            state.fx2 = std::make_unique<Fx2Stream>(*state.board);
            state.firmwareRunning = state.setup.productId == kFx2RunningProductId;
        }
        state.leaveBus = [this, i] { m_returns->schedule(i); };
        plugIn(state, i, state.setup.address, 0);
    }
}

void EmulatedBlaster::plugIn(State& state, std::size_t index, int addressNumber, int generation) {
    const std::lock_guard testbedLock(m_testbed->mutex);
    UMockdevTestbed* testbed = m_testbed->testbed.get();
    const BlasterSetup& setup = state.setup;
    GRef<UMockdevIoctlBase>& handler = m_testbed->handlers.emplace_back(umockdev_ioctl_base_new());
    Node& node = m_testbed->nodes.emplace_back(Node{&state, generation});

    const std::string bus = twoDigits("%03d", kBus);
    const std::string address = twoDigits("%03d", addressNumber);
    const std::string devNode = "/dev/bus/usb/" + bus + "/" + address;
    g_signal_connect(handler.get(), "handle-ioctl", G_CALLBACK(onIoctl), &node);
    // The handler must be in place before the device node appears.
    if (!umockdev_testbed_attach_ioctl(testbed, devNode.c_str(), handler.get(), nullptr)) {
        throw std::runtime_error("umockdev: cannot attach the ioctl handler");
    }
    std::uint16_t product = 0;
    {
        const std::lock_guard lock(state.mutex);
        product = state.productId();
    }
    const std::string productId = twoDigits("%04x", product);
    const std::string vendorId = twoDigits("%04x", setup.vendorId);
    const std::string busText = std::to_string(kBus);
    const std::string addressText = std::to_string(addressNumber);
    const std::string port = "1-" + std::to_string(index + 1);
    GText sysPath(umockdev_testbed_add_device(
        testbed, "usb", port.c_str(), nullptr,
        // attributes
        "idVendor", vendorId.c_str(), "idProduct", productId.c_str(), "busnum", busText.c_str(), "devnum",
        addressText.c_str(), "speed", speedOf(setup.chip), "bConfigurationValue", "1", "bNumConfigurations", "1",
        "manufacturer", setup.manufacturer.c_str(), "product", setup.product.c_str(), "serial", setup.serial.c_str(), nullptr,
        // properties
        "DEVNAME", devNode.c_str(), "DEVTYPE", "usb_device", "BUSNUM", bus.c_str(), "DEVNUM", address.c_str(),
        "ID_VENDOR_ID", vendorId.c_str(), "ID_MODEL_ID", productId.c_str(), nullptr));
    if (!sysPath) throw std::runtime_error("umockdev: cannot add the cable");
    std::vector<std::uint8_t> descriptors = deviceDescriptor(setup.chip, setup.vendorId, product);
    const std::vector<std::uint8_t> config = configDescriptor(setup.chip, product);
    descriptors.insert(descriptors.end(), config.begin(), config.end());
    umockdev_testbed_set_attribute_binary(testbed, sysPath.get(), "descriptors", descriptors.data(),
                                          static_cast<gint>(descriptors.size()));
    // usbfs nodes are plain files in the testbed; adding the device does not make one.
    const std::string file = m_rootDir + devNode;
    GText folder(g_path_get_dirname(file.c_str()));
    if (g_mkdir_with_parents(folder.get(), 0755) != 0 || !g_file_set_contents(file.c_str(), "", 0, nullptr)) {
        throw std::runtime_error("umockdev: cannot make " + file);
    }
    // Adding the device sent its "add" event before the descriptors and the
    // node were there, unlike the kernel; a libusb already listening reads
    // the descriptors when the event comes and drops a device without them.
    // Announce it again now that it is whole (libusb skips one it has).
    umockdev_testbed_uevent(testbed, sysPath.get(), "add");
    const std::lock_guard lock(state.mutex);
    state.sysPath = sysPath.get();
    state.devNode = devNode;
}

// The started firmware leaves the bus; unless told to stay away, the cable
// comes back with it running, at its return address.
void EmulatedBlaster::comeBack(std::size_t index) {
    State& state = *m_states[index];
    std::string sysPath;
    std::string devNode;
    int generation = 0;
    {
        const std::lock_guard lock(state.mutex);
        sysPath = state.sysPath;
        devNode = state.devNode;
        generation = state.generation;
    }
    {
        const std::lock_guard testbedLock(m_testbed->mutex);
        umockdev_testbed_remove_device(m_testbed->testbed.get(), sysPath.c_str());
    }
    std::remove((m_rootDir + devNode).c_str());
    if (state.setup.neverReturns) return;
    const int address = state.setup.returnAddress != 0 ? state.setup.returnAddress : state.setup.address + 10;
    try {
        plugIn(state, index, address, generation);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "the emulated USB-Blaster II did not come back: " << error.what();
    }
}

EmulatedBlaster::~EmulatedBlaster() {
    m_returns->stop();  // no return half done when the testbed goes
    m_testbed.reset();  // stops the handler thread before the state goes
}

bool EmulatedBlaster::active() const {
    return sameFile("/sys", text(GText(umockdev_testbed_get_sys_dir(m_testbed->testbed.get()))));
}

namespace {

// A copy of one field of cable `index`'s state, taken under its lock; the
// value-initialised field when there is no such cable (nothing reached it).
template <class State, class Read>
auto readState(const std::vector<std::unique_ptr<State>>& states, std::size_t index, Read read) {
    using Result = decltype(read(*states.front()));
    if (index >= states.size()) return Result{};
    const State& state = *states[index];
    const std::lock_guard lock(state.mutex);
    return read(state);
}

}  // namespace

std::vector<std::uint8_t> EmulatedBlaster::delivered(std::size_t index) const {
    return readState(m_states, index, [](const State& s) { return s.delivered; });
}

std::vector<std::uint8_t> EmulatedBlaster::deliveredOnB(std::size_t index) const {
    return readState(m_states, index, [](const State& s) { return s.deliveredOnB; });
}

std::vector<ControlRequest> EmulatedBlaster::controlRequests(std::size_t index) const {
    return readState(m_states, index, [](const State& s) { return s.controlRequests; });
}

std::vector<std::uint8_t> EmulatedBlaster::offeredAfterUnplug() const {
    return readState(m_states, 0, [](const State& s) { return s.offeredAfterUnplug; });
}

std::size_t EmulatedBlaster::bulkOutTransfers(std::size_t index) const {
    return readState(m_states, index, [](const State& s) { return s.bulkOutTransfers; });
}

std::size_t EmulatedBlaster::cancelledReads(std::size_t index) const {
    return readState(m_states, index, [](const State& s) { return s.cancelledReads; });
}

SimReport EmulatedBlaster::boardReport(std::size_t index) const {
    return readState(m_states, index, [](const State& s) { return s.board->report(); });
}

std::vector<std::uint8_t> EmulatedBlaster::boardPayload(std::size_t index) const {
    return readState(m_states, index, [](const State& s) {
        const auto payload = s.board->payload();
        return std::vector<std::uint8_t>(payload.begin(), payload.end());
    });
}

std::size_t EmulatedBlaster::commandsAcrossPackets(std::size_t index) const {
    return readState(m_states, index, [](const State& s) { return s.fx2 ? s.fx2->commandsAcrossPackets() : 0; });
}

bool EmulatedBlaster::running(std::size_t index) const {
    return readState(m_states, index, [](const State& s) { return s.firmwareRunning; });
}

void EmulatedBlaster::denyAccess() {
    const std::string node = m_rootDir + readState(m_states, 0, [](const State& s) { return s.devNode; });
    if (::chmod(node.c_str(), 0) != 0) throw std::runtime_error("cannot restrict " + node);
}
