#pragma once
// The real cable: a USB-Blaster reached through libftdi1.

#include "cable.h"

#include <memory>
#include <string>
#include <vector>

struct UsbCableInfo {
    int bus = 0;
    int address = 0;
    std::string product;
    std::string serial;
    bool chosen = false;  // the one an upload would open
};

struct UsbCablePick;  // usb_pick.h

// Opens the first cable whose product string is the description, among those
// `pick` allows (all of them by default).
std::shared_ptr<CableBackend> makeUsbCableBackend();
std::shared_ptr<CableBackend> makeUsbCableBackend(const UsbCablePick& pick);

// The USB-Blaster cables present, without claiming any of them, with the one
// an upload would open under `pick` marked. Sets `failureDetail` when the bus
// could not be read or a cable's strings could not be (usually permission).
std::vector<UsbCableInfo> listUsbCables(std::string& failureDetail);
std::vector<UsbCableInfo> listUsbCables(std::string& failureDetail, const UsbCablePick& pick);

// What an open says when several cables fit: which was taken and the
// --cable values of the others. Empty when `chosen` is the only fit.
std::string severalCablesNotice(const std::vector<UsbCableInfo>& all, const std::vector<std::size_t>& fitting,
                                std::size_t chosen);
