// The MPSSE transport. The device is found with plain libusb, as for the
// USB-Blaster, so that a failed open has its exact reason; libftdi then
// claims the chosen channel (detaching ftdi_sio from that interface only).

#include "ftdi_cable.h"

#include <algorithm>

namespace {

// A full MPSSE byte command carries 64 KiB of data: hand libftdi at least
// that much per call, and let it send it as one bulk transfer.
constexpr int kWriteChunk = 65536;
constexpr std::size_t kWritePerCall = 4 * kWriteChunk;
constexpr unsigned char kLatencyMs = 2;

ftdi_interface interfaceOf(FtdiChannel channel) {
    return channel == FtdiChannel::B ? INTERFACE_B : INTERFACE_A;
}

std::string whereText(const FtdiDevice& device) {
    return "bus " + std::to_string(device.bus) + " address " + std::to_string(device.address);
}

class FtdiCableSession final : public CableSession {
public:
    explicit FtdiCableSession(FtdiContext context) : m_context(std::move(context)) {}
    ~FtdiCableSession() override {
        ftdi_set_bitmode(m_context.get(), 0, BITMODE_RESET);  // leave the chip as we found it
        ftdi_usb_close(m_context.get());
    }
    FtdiCableSession(const FtdiCableSession&) = delete;
    FtdiCableSession& operator=(const FtdiCableSession&) = delete;

    std::size_t write(std::span<const std::uint8_t> bytes) override {
        return ftdiWriteAll(m_context.get(), bytes, kWritePerCall);
    }

    std::size_t read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) override {
        return ftdiReadFor(m_context.get(), into, timeout);
    }

    bool configure(std::string& failureDetail) {
        ftdi_context* context = m_context.get();
        const bool ready = ftdi_usb_reset(context) == 0 && ftdi_tcioflush(context) == 0 &&
                           ftdi_set_latency_timer(context, kLatencyMs) == 0 &&
                           ftdi_write_data_set_chunksize(context, kWriteChunk) == 0 &&
                           ftdi_set_bitmode(context, 0, BITMODE_RESET) == 0 &&
                           ftdi_set_bitmode(context, 0, BITMODE_MPSSE) == 0;
        if (!ready) failureDetail = std::string("USB error: ") + ftdi_get_error_string(context);
        return ready;
    }

private:
    FtdiContext m_context;
};

class FtdiCableBackend final : public CableBackend {
public:
    explicit FtdiCableBackend(FtdiDevice device) : m_device(device) {}

    // The description names the byte protocol above; the device is fixed.
    std::unique_ptr<CableSession> open(std::string_view, std::string& failureDetail) override {
        FtdiContext context(ftdi_new());
        if (!context) {
            failureDetail = "USB error: libusb could not start";
            return nullptr;
        }
        // The channel must be chosen before the open claims its interface.
        if (ftdi_set_interface(context.get(), interfaceOf(m_device.channel)) != 0) {
            failureDetail = std::string("USB error: ") + ftdi_get_error_string(context.get());
            return nullptr;
        }
        DeviceList list;
        const auto same = [this](std::uint16_t vendor, std::uint16_t product) {
            return vendor == m_device.vendor && product == m_device.productId;
        };
        const auto devices = seeDevices(context->usb_ctx, list, same, mpsseCableWords(), failureDetail);
        if (!devices) return nullptr;
        const auto found = std::ranges::find_if(*devices, [this](const SeenDevice& seen) {
            return seen.bus == m_device.bus && seen.address == m_device.address;
        });
        if (found == devices->end()) {
            failureDetail = "no such cable: nothing at " + whereText(m_device) + " is the cable chosen";
            return nullptr;
        }
        if (found->openError != 0) {
            failureDetail = libusbText(found->openError, mpsseCableWords());
            return nullptr;
        }
        if (const int rc = ftdi_usb_open_dev(context.get(), found->device); rc < 0) {
            failureDetail = ftdiOpenText(rc, context.get(), mpsseCableWords());
            return nullptr;
        }
        auto session = std::make_unique<FtdiCableSession>(std::move(context));
        if (!session->configure(failureDetail)) return nullptr;
        return session;
    }

private:
    const FtdiDevice m_device;
};

}  // namespace

const CableWords& mpsseCableWords() {
    static const CableWords words{"no MPSSE cable found", "the FTDI cable", "60-travik-mpsse.rules"};
    return words;
}

std::shared_ptr<CableBackend> makeFtdiCableBackend(FtdiDevice device) {
    return std::make_shared<FtdiCableBackend>(device);
}
