#include "usb_access.h"

#include <algorithm>
#include <array>

namespace {

struct HandleClose {
    void operator()(libusb_device_handle* handle) const { libusb_close(handle); }
};
using DeviceHandle = std::unique_ptr<libusb_device_handle, HandleClose>;

std::string readString(libusb_device_handle* handle, std::uint8_t index) {
    if (index == 0) return {};
    std::array<unsigned char, 256> text{};
    const int length = libusb_get_string_descriptor_ascii(handle, index, text.data(),
                                                          static_cast<int>(text.size()));
    if (length < 0) return {};
    return std::string(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(length));
}

// Opening the device node is all it takes to read the strings; no interface
// is claimed and no kernel driver is touched.
SeenDevice inspect(libusb_device* device, const libusb_device_descriptor& descriptor) {
    SeenDevice seen;
    seen.device = device;
    seen.bus = libusb_get_bus_number(device);
    seen.address = libusb_get_device_address(device);
    seen.vendor = descriptor.idVendor;
    seen.productId = descriptor.idProduct;
    libusb_device_handle* raw = nullptr;
    seen.openError = libusb_open(device, &raw);
    if (seen.openError != 0) return seen;
    const DeviceHandle handle(raw);
    seen.product = readString(handle.get(), descriptor.iProduct);
    seen.serial = readString(handle.get(), descriptor.iSerialNumber);
    return seen;
}

}  // namespace

std::string busyText() { return "the cable is in use by another program"; }

std::string permissionText(const CableWords& words) {
    return "permission denied opening " + words.what + "; install the udev rule " + words.udevRule +
           " (sudo cp contrib/" + words.udevRule +
           " /etc/udev/rules.d/ && sudo udevadm control --reload && sudo udevadm trigger)"
           " and plug the cable in again";
}

std::string libusbText(int code, const CableWords& words) {
    if (code == LIBUSB_ERROR_ACCESS) return permissionText(words);
    if (code == LIBUSB_ERROR_BUSY) return busyText();
    if (code == LIBUSB_ERROR_NO_DEVICE) return words.noCable;
    return std::string("USB error: ") + libusb_strerror(static_cast<libusb_error>(code));
}

std::string ftdiOpenText(int code, ftdi_context* context, const CableWords& words) {
    // ftdi_usb_open_dev: -3 and -5 are a failed set-configuration and claim
    // (another driver or program holds the cable), -8 is EPERM on either.
    switch (code) {
    case -3: return busyText();
    case -5: return busyText();
    case -8: return permissionText(words);
    default: return std::string("USB error: ") + ftdi_get_error_string(context);
    }
}

std::optional<std::vector<SeenDevice>> seeDevices(libusb_context* context, DeviceList& list,
                                                  const DeviceFilter& wanted, const CableWords& words,
                                                  std::string& failureDetail) {
    libusb_device** raw = nullptr;
    const ssize_t count = libusb_get_device_list(context, &raw);
    if (count < 0) {
        failureDetail = libusbText(static_cast<int>(count), words);
        return std::nullopt;
    }
    list.reset(raw);
    std::vector<SeenDevice> devices;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(raw[i], &descriptor) != 0) continue;
        if (wanted(descriptor.idVendor, descriptor.idProduct)) devices.push_back(inspect(raw[i], descriptor));
    }
    return devices;
}

std::string explainNoMatch(const std::vector<SeenDevice>& devices, const CableWords& words) {
    for (const SeenDevice& device : devices) {
        if (device.openError != 0) return libusbText(device.openError, words);
    }
    return words.noCable;
}

std::vector<SeenDevice> listDevices(const DeviceFilter& wanted, const CableWords& words, std::string& failureDetail) {
    libusb_context* raw = nullptr;
    if (const int rc = libusb_init(&raw); rc != 0) {
        failureDetail = libusbText(rc, words);
        return {};
    }
    const UsbContext context(raw);
    DeviceList list;
    std::optional<std::vector<SeenDevice>> devices = seeDevices(context.get(), list, wanted, words, failureDetail);
    if (!devices) return {};
    for (SeenDevice& device : *devices) device.device = nullptr;
    return std::move(*devices);
}

std::size_t ftdiWriteAll(ftdi_context* context, std::span<const std::uint8_t> bytes, std::size_t perCall) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const int piece = static_cast<int>(std::min(bytes.size() - written, perCall));
        const int sent = ftdi_write_data(context, bytes.data() + written, piece);
        if (sent <= 0) break;
        written += static_cast<std::size_t>(sent);
    }
    return written;
}

std::size_t ftdiReadFor(ftdi_context* context, std::span<std::uint8_t> into, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    // libftdi waits this long per bulk transfer; the deadline is ours.
    constexpr std::chrono::milliseconds kRound{20};
    const Clock::time_point deadline = Clock::now() + timeout;
    std::size_t got = 0;
    while (got < into.size()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        context->usb_read_timeout = static_cast<int>(std::clamp(left, std::chrono::milliseconds{1}, kRound).count());
        const int rc = ftdi_read_data(context, into.data() + got, static_cast<int>(into.size() - got));
        if (rc > 0) got += static_cast<std::size_t>(rc);
        // A timeout only ends this round; anything else (the cable gone) ends the read.
        if (rc < 0 && rc != LIBUSB_ERROR_TIMEOUT) break;
        if (Clock::now() >= deadline) break;
    }
    return got;
}
