#pragma once
// The emulated cable's side of usbdevfs: one cable's state and its answers to
// the ioctls libusb sends to its device node (see emulated_blaster.h). Used
// by emulated_blaster.cpp only; the testbed's thread runs the handlers.

#include "emulated_blaster.h"
#include "fx2_stream.h"
#include "sim_board.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Owners for GLib objects and strings.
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

namespace {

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
    std::unique_ptr<SimBoard> boardOnB;  // an FT2232H's second channel: a board of its own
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
            if (boardOnB) boardOnB->feed(std::span<const std::uint8_t>(buffer, length));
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
        SimBoard* answering = urb.endpoint == kBulkIn ? board.get() : boardOnB.get();
        std::size_t used = 0;
        while (used + kModemStatus.size() <= room) {
            std::copy(kModemStatus.begin(), kModemStatus.end(), buffer + used);
            used += kModemStatus.size();
            const std::size_t space = std::min(packet, room - used + kModemStatus.size()) - kModemStatus.size();
            const std::size_t taken = answering ? answering->takeReplies(std::span(buffer + used, space)) : 0;
            used += taken;
            if (taken < packet - kModemStatus.size() || !answering || answering->pendingReplies() == 0) break;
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
