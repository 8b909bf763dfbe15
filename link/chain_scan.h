#pragma once
// Reads the JTAG chain through an open cable in the USB-Blaster byte
// protocol: the IDCODEs after Test-Logic-Reset, then the total instruction
// length from a flood of the instruction registers, and from them (with the
// user's --chain values) the device to stream into and how to reach it. The
// TAP is left in Test-Logic-Reset.

#include "chain_option.h"
#include "ft.h"
#include "jtag_chain.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What the scan found, as far as it got: devices nearest TDO first.
struct ChainLayout {
    std::vector<ChainDevice> devices;
    std::vector<unsigned> irLengths;    // empty until every length is known
    std::optional<std::size_t> target;  // index into devices
    BypassPlan plan;                    // valid with target
};

inline constexpr char kNoJtagDeviceText[] =
    "the cable is there but no JTAG device answers: is the board powered, and is the cable on its JTAG header?";

// False with `error` in plain words when the cable gave no usable answer or
// no target could be chosen; `layout` then holds what was learnt.
bool scanChain(FT_HANDLE handle, const ChainOption& option, ChainLayout& layout, std::string& error,
               std::chrono::milliseconds readTimeout = std::chrono::milliseconds(kDefaultReadTimeoutMs));

// One line per device for listings: "1  0x020F30DD  Cyclone IV E EP4CE22  IR 10".
std::string describeChainDevice(const ChainLayout& layout, std::size_t index);
