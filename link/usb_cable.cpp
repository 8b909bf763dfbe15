// The USB-Blaster through libftdi1. The cable is found among the Altera
// USB-Blaster ids by its product string, read with plain libusb so that the
// exact reason of a failed open (permission, busy, gone) is known; libftdi
// then opens and configures the one chosen.

#include "usb_cable.h"

#include "ft.h"
#include "usb_access.h"
#include "usb_pick.h"


#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kAlteraVendor = 0x09FB;
constexpr std::array<int, 3> kBlasterProducts = {0x6001, 0x6002, 0x6003};

// Bytes handed to the cable per bulk transfer. The wire buffers are 128 KiB;
// 64 KiB transfers keep the per-transfer overhead low without asking the
// kernel for an unusually large single buffer.
constexpr int kWriteChunk = 65536;
constexpr unsigned char kLatencyMs = 2;

const CableWords& blasterWords() {
    static const CableWords words{"no USB-Blaster cable found", "the USB-Blaster", "60-travik-usb-blaster.rules"};
    return words;
}

bool isBlaster(std::uint16_t vendor, std::uint16_t product) {
    return vendor == kAlteraVendor && std::ranges::find(kBlasterProducts, product) != kBlasterProducts.end();
}

// One cable seen on the bus, with what the picks compare.
struct SeenCable {
    SeenDevice seen;
    UsbCableInfo info;
};

std::optional<std::vector<SeenCable>> seeCables(libusb_context* context, DeviceList& list,
                                                std::string& failureDetail) {
    const auto devices = seeDevices(context, list, isBlaster, blasterWords(), failureDetail);
    if (!devices) return std::nullopt;
    std::vector<SeenCable> cables;
    for (const SeenDevice& device : *devices) {
        cables.push_back({device, UsbCableInfo{device.bus, device.address, device.product, device.serial, false}});
    }
    return cables;
}

std::vector<SeenDevice> devicesOf(const std::vector<SeenCable>& cables) {
    std::vector<SeenDevice> devices;
    for (const SeenCable& cable : cables) devices.push_back(cable.seen);
    return devices;
}

std::string explainNoMatch(const std::vector<SeenCable>& cables) {
    return ::explainNoMatch(devicesOf(cables), blasterWords());
}

std::string libusbText(int code) { return ::libusbText(code, blasterWords()); }

class UsbCableSession final : public CableSession {
public:
    UsbCableSession(FtdiContext context, std::string notice)
        : m_context(std::move(context)), m_notice(std::move(notice)) {}
    ~UsbCableSession() override { ftdi_usb_close(m_context.get()); }
    UsbCableSession(const UsbCableSession&) = delete;
    UsbCableSession& operator=(const UsbCableSession&) = delete;

    std::size_t write(std::span<const std::uint8_t> bytes) override {
        return ftdiWriteAll(m_context.get(), bytes, kWriteChunk);
    }

    std::size_t read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) override {
        return ftdiReadFor(m_context.get(), into, timeout);
    }

    std::string notice() const override { return m_notice; }

    // Resets the cable and gets it ready for a long stream of small commands.
    bool configure(std::string& failureDetail) {
        ftdi_context* context = m_context.get();
        const bool ready = ftdi_usb_reset(context) == 0 && ftdi_set_latency_timer(context, kLatencyMs) == 0 &&
                           ftdi_tcioflush(context) == 0 && ftdi_write_data_set_chunksize(context, kWriteChunk) == 0;
        if (!ready) failureDetail = std::string("USB error: ") + ftdi_get_error_string(context);
        return ready;
    }

private:
    FtdiContext m_context;
    std::string m_notice;
};

std::vector<UsbCableInfo> infosOf(const std::vector<SeenCable>& cables) {
    std::vector<UsbCableInfo> infos;
    for (const SeenCable& cable : cables) infos.push_back(cable.info);
    return infos;
}

// Why nothing fits `pick`: no such cable, one that is no USB-Blaster, or one
// whose node would not open.
std::string explainNoPick(const std::vector<SeenCable>& cables, const UsbCablePick& pick,
                          std::string_view description) {
    for (const SeenCable& cable : cables) {
        if (cable.seen.openError == 0 && pick.matches(cable.info)) {
            return "the cable with " + pick.describe() + " is a \"" + cable.info.product + "\", not a \"" +
                   std::string(description) + "\"";
        }
    }
    if (!pick.serial) {
        for (const SeenCable& cable : cables) {
            if (cable.seen.openError != 0 && pick.matches(cable.info)) return libusbText(cable.seen.openError);
        }
    }
    const std::string noneText = "no USB-Blaster cable with " + pick.describe();
    const std::string unreadable = explainNoMatch(cables);
    return unreadable == blasterWords().noCable ? noneText : noneText + " (" + unreadable + ")";
}

class UsbCableBackend final : public CableBackend {
public:
    explicit UsbCableBackend(UsbCablePick pick) : m_pick(std::move(pick)) {}

    std::unique_ptr<CableSession> open(std::string_view description, std::string& failureDetail) override {
        FtdiContext context(ftdi_new());
        if (!context) {
            failureDetail = "USB error: libusb could not start";
            return nullptr;
        }
        libusb_context* usb = context->usb_ctx;
        DeviceList list;
        const std::optional<std::vector<SeenCable>> cables = seeCables(usb, list, failureDetail);
        if (!cables) return nullptr;
        std::vector<std::size_t> fitting;
        for (std::size_t i = 0; i < cables->size(); ++i) {
            const SeenCable& cable = (*cables)[i];
            if (cable.seen.openError == 0 && cable.info.product == description && m_pick.matches(cable.info)) {
                fitting.push_back(i);
            }
        }
        if (fitting.empty()) {
            failureDetail = m_pick.any() ? explainNoPick(*cables, m_pick, description) : explainNoMatch(*cables);
            return nullptr;
        }
        const SeenCable& chosen = (*cables)[fitting.front()];
        if (const int rc = ftdi_usb_open_dev(context.get(), chosen.seen.device); rc < 0) {
            failureDetail = ftdiOpenText(rc, context.get(), blasterWords());
            return nullptr;
        }
        // From here the session owns the open device and closes it on every path.
        auto session = std::make_unique<UsbCableSession>(
            std::move(context), severalCablesNotice(infosOf(*cables), fitting, fitting.front()));
        if (!session->configure(failureDetail)) return nullptr;
        return session;
    }

private:
    const UsbCablePick m_pick;
};

}  // namespace

std::shared_ptr<CableBackend> makeUsbCableBackend() { return makeUsbCableBackend(UsbCablePick{}); }

std::shared_ptr<CableBackend> makeUsbCableBackend(const UsbCablePick& pick) {
    return std::make_shared<UsbCableBackend>(pick);
}

std::string severalCablesNotice(const std::vector<UsbCableInfo>& all, const std::vector<std::size_t>& fitting,
                                std::size_t chosen) {
    if (fitting.size() < 2) return {};
    const UsbCableInfo& taken = all[chosen];
    std::string text = std::to_string(fitting.size()) + " USB-Blaster cables fit; using the one on bus " +
                       std::to_string(taken.bus) + " address " + std::to_string(taken.address) + " (--cable " +
                       usbCableValue(taken, all) + "). To use another:";
    for (std::size_t index : fitting) {
        if (index != chosen) text += " --cable " + usbCableValue(all[index], all);
    }
    return text;
}

std::vector<UsbCableInfo> listUsbCables(std::string& failureDetail) {
    return listUsbCables(failureDetail, UsbCablePick{});
}

std::vector<UsbCableInfo> listUsbCables(std::string& failureDetail, const UsbCablePick& pick) {
    libusb_context* raw = nullptr;
    if (const int rc = libusb_init(&raw); rc != 0) {
        failureDetail = libusbText(rc);
        return {};
    }
    const UsbContext context(raw);
    DeviceList list;
    std::vector<UsbCableInfo> found;
    bool chosenYet = false;
    std::optional<std::vector<SeenCable>> cables = seeCables(context.get(), list, failureDetail);
    if (!cables) return {};
    for (SeenCable& cable : *cables) {
        if (cable.seen.openError != 0 && failureDetail.empty()) failureDetail = libusbText(cable.seen.openError);
        // An upload opens the first cable whose product string is the description.
        cable.info.chosen = !chosenYet && cable.seen.openError == 0 && cable.info.product == kCableDescription &&
                            pick.matches(cable.info);
        chosenYet = chosenYet || cable.info.chosen;
        found.push_back(std::move(cable.info));
    }
    return found;
}
