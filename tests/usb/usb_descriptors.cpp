#include "usb_descriptors.h"

namespace {

constexpr std::uint8_t kDescriptorString = 0x03;

// One vendor-specific interface with a bulk IN and a bulk OUT endpoint.
std::vector<std::uint8_t> bulkInterface(std::uint8_t number, std::uint8_t in, std::uint8_t out, std::uint16_t packet) {
    const auto low = static_cast<std::uint8_t>(packet & 0xFF);
    const auto high = static_cast<std::uint8_t>(packet >> 8);
    return {0x09, 0x04, number, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0x00,
            0x07, 0x05, in,     0x02, low,  high, 0x01,
            0x07, 0x05, out,    0x02, low,  high, 0x01};
}

std::vector<std::uint8_t> withHeader(std::uint8_t interfaces, const std::vector<std::uint8_t>& body) {
    const auto total = static_cast<std::uint8_t>(9 + body.size());
    std::vector<std::uint8_t> bytes = {0x09, 0x02, total, 0x00, interfaces, 0x01, 0x00, 0x80, 0x4B};
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

}  // namespace

bool isBareFx2(UsbChip chip, std::uint16_t productId) { return chip == UsbChip::Fx2 && productId == kFx2BareProductId; }

const char* speedOf(UsbChip chip) { return chip == UsbChip::Ft245 ? "12" : "480"; }

// libftdi tells the FTDI chips apart by bcdDevice: 4.00 an FT245BM, 7.00 an
// FT2232H, 9.00 an FT232H. The FX2 has a 64-byte control endpoint.
std::vector<std::uint8_t> deviceDescriptor(UsbChip chip, std::uint16_t vendorId, std::uint16_t productId) {
    const std::uint8_t release = chip == UsbChip::Ft2232h ? 0x07 : chip == UsbChip::Ft232h ? 0x09 : 0x04;
    const std::uint8_t usbMajor = chip == UsbChip::Ft245 ? 0x01 : 0x02;
    const std::uint8_t control = chip == UsbChip::Fx2 ? 0x40 : 0x08;
    const bool strings = !isBareFx2(chip, productId);
    return {0x12, 0x01, 0x10, usbMajor, 0x00, 0x00, 0x00, control,
            static_cast<std::uint8_t>(vendorId & 0xFF), static_cast<std::uint8_t>(vendorId >> 8),
            static_cast<std::uint8_t>(productId & 0xFF), static_cast<std::uint8_t>(productId >> 8),
            0x00, release, static_cast<std::uint8_t>(strings ? 1 : 0), static_cast<std::uint8_t>(strings ? 2 : 0),
            static_cast<std::uint8_t>(strings ? 3 : 0), 0x01};
}

// One interface per FTDI channel: 64-byte packets on the full-speed FT245,
// 512 on the H chips. The bare FX2 has one vendor interface with no
// endpoints but the control one; its firmware brings up bulk OUT 0x04 and
// bulk IN 0x88 at 512 bytes.
std::vector<std::uint8_t> configDescriptor(UsbChip chip, std::uint16_t productId) {
    if (isBareFx2(chip, productId)) return withHeader(1, {0x09, 0x04, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00});
    if (chip == UsbChip::Fx2) return withHeader(1, bulkInterface(0, kFx2BulkIn, kFx2BulkOut, 512));
    const std::uint16_t packet = chip == UsbChip::Ft245 ? 64 : 512;
    std::vector<std::uint8_t> body = bulkInterface(0, 0x81, 0x02, packet);
    if (chip != UsbChip::Ft2232h) return withHeader(1, body);
    const std::vector<std::uint8_t> channelB = bulkInterface(1, 0x83, 0x04, packet);
    body.insert(body.end(), channelB.begin(), channelB.end());
    return withHeader(2, body);
}

std::vector<std::uint8_t> stringDescriptor(const std::string& text) {
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(2 + 2 * text.size()), kDescriptorString};
    for (const char c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    }
    return bytes;
}
