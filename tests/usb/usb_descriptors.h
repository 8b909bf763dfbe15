#pragma once
// What an emulated cable says about itself on endpoint 0 and in sysfs.

#include <cstdint>
#include <string>
#include <vector>

// The chip behind the emulated cable: the classic USB-Blaster's FT245, the
// FTDI MPSSE chips, or the USB-Blaster II's EZ-USB FX2.
enum class UsbChip { Ft245, Ft2232h, Ft232h, Fx2 };

// The FX2's ids and endpoints: the bare chip, then the running firmware.
inline constexpr std::uint16_t kFx2BareProductId = 0x6810;
inline constexpr std::uint16_t kFx2RunningProductId = 0x6010;
inline constexpr std::uint8_t kFx2BulkOut = 0x04;
inline constexpr std::uint8_t kFx2BulkIn = 0x88;

// With string indices 1-3 (manufacturer, product, serial), but for a bare
// FX2, whose built-in descriptors carry no strings.
std::vector<std::uint8_t> deviceDescriptor(UsbChip chip, std::uint16_t vendorId, std::uint16_t productId);
std::vector<std::uint8_t> configDescriptor(UsbChip chip, std::uint16_t productId);
std::vector<std::uint8_t> stringDescriptor(const std::string& text);
bool isBareFx2(UsbChip chip, std::uint16_t productId);
// Full speed (12) for the FT245, high speed (480) for the others.
const char* speedOf(UsbChip chip);
