#pragma once
// What the libftdi cable transports share: libusb enumeration that reads a
// device's strings without claiming it, owners for the libusb and libftdi
// objects, and the plain-words texts for what can go wrong on the way.

#include <ftdi.h>
#include <libusb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct FtdiFree {
    void operator()(ftdi_context* context) const { ftdi_free(context); }
};
using FtdiContext = std::unique_ptr<ftdi_context, FtdiFree>;

struct DeviceListFree {
    void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};
using DeviceList = std::unique_ptr<libusb_device*, DeviceListFree>;

struct ContextExit {
    void operator()(libusb_context* context) const { libusb_exit(context); }
};
using UsbContext = std::unique_ptr<libusb_context, ContextExit>;

// How a family of cables is named in the failure texts.
struct CableWords {
    std::string noCable;   // "no USB-Blaster cable found"
    std::string what;      // "the USB-Blaster"
    std::string udevRule;  // the file in contrib/ that grants access
};

std::string busyText();
std::string permissionText(const CableWords& words);
// A libusb error code in plain words; permission names the udev rule.
std::string libusbText(int code, const CableWords& words);
// A failed ftdi_usb_open_dev in plain words.
std::string ftdiOpenText(int code, ftdi_context* context, const CableWords& words);

// One device seen on the bus. `openError` is the libusb code when its node
// would not open, so its strings are unknown.
struct SeenDevice {
    libusb_device* device = nullptr;
    int bus = 0;
    int address = 0;
    std::uint16_t vendor = 0;
    std::uint16_t productId = 0;
    std::string product;
    std::string serial;
    int openError = 0;
};

using DeviceFilter = std::function<bool(std::uint16_t vendor, std::uint16_t product)>;

// The devices `wanted` accepts, in bus order, with their strings read. The
// list stays owned by the caller: the entries point into it. Null, with
// `failureDetail` set, when the bus cannot be listed.
std::optional<std::vector<SeenDevice>> seeDevices(libusb_context* context, DeviceList& list,
                                                  const DeviceFilter& wanted, const CableWords& words,
                                                  std::string& failureDetail);

// Why nothing could be chosen: a node we may not open is the likely cause.
std::string explainNoMatch(const std::vector<SeenDevice>& devices, const CableWords& words);

// seeDevices with its own libusb context, for listings: the entries' device
// pointers are null, as the list is gone by the time they are read.
std::vector<SeenDevice> listDevices(const DeviceFilter& wanted, const CableWords& words, std::string& failureDetail);

// Reads what the chip answered into `into` through libftdi (which strips the
// two status bytes of every USB packet), in short rounds until all of it has
// come or `timeout` has passed: a chip that never answers costs the timeout,
// not a hang. Returns how many bytes arrived.
std::size_t ftdiReadFor(ftdi_context* context, std::span<std::uint8_t> into, std::chrono::milliseconds timeout);
// Writes `bytes` in calls of at most `perCall` bytes until all are taken or
// libftdi fails; returns how many went.
std::size_t ftdiWriteAll(ftdi_context* context, std::span<const std::uint8_t> bytes, std::size_t perCall);
