#include "emulated_blaster.h"

#include "emulated_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <stdexcept>
#include <stop_token>
#include <thread>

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
        if (state.setup.chip == UsbChip::Ft2232h) state.boardOnB = std::make_unique<SimBoard>(wire, state.setup.chain);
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
