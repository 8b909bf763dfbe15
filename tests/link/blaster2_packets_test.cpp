// The USB-Blaster II's packets: byte-shift commands never cross a 64-byte
// packet's end. Every expected packet below is worked out by hand.

#include "blaster2_packets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kBitBang = 0x2C;  // output enable, nCS, nCE: no clock

Bytes bitBangs(std::size_t count) { return Bytes(count, kBitBang); }

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<Bytes> packetsOf(const Blaster2Packets& packets) {
    std::vector<Bytes> split;
    std::size_t start = 0;
    for (const std::size_t end : packets.ends) {
        split.emplace_back(packets.bytes.begin() + static_cast<std::ptrdiff_t>(start),
                           packets.bytes.begin() + static_cast<std::ptrdiff_t>(end));
        start = end;
    }
    EXPECT_EQ(start, packets.bytes.size()) << "bytes after the last packet's end";
    return split;
}

struct SplitCase {
    std::string name;
    std::vector<Bytes> calls;            // what each pack() call gets
    std::vector<std::vector<Bytes>> expected;  // the packets of each call
};

class Blaster2PacketSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(Blaster2PacketSplit, KeepsEveryCommandInsideOnePacket) {
    Blaster2Packer packer;
    Blaster2Packets packets;
    const SplitCase& split = GetParam();
    ASSERT_EQ(split.calls.size(), split.expected.size());
    for (std::size_t i = 0; i < split.calls.size(); ++i) {
        packer.pack(split.calls[i], packets);
        EXPECT_EQ(packetsOf(packets), split.expected[i]) << "call " << i;
    }
}

const Bytes kData = {0x11, 0x22, 0x33, 0x44, 0x55};

INSTANTIATE_TEST_SUITE_P(
    HandWorked, Blaster2PacketSplit,
    testing::Values(
        // Fits: a 63-byte shift fills one packet exactly, twice.
        SplitCase{"full_shifts",
                  {join({{0xBF}, Bytes(63, 0xA5), {0xBF}, Bytes(63, 0x5A)})},
                  {{join({{0xBF}, Bytes(63, 0xA5)}), join({{0xBF}, Bytes(63, 0x5A)})}}},
        // Two bytes of room: one data byte stays, three move on under 0x83.
        SplitCase{"room_for_one_data_byte",
                  {join({bitBangs(62), {0x84, 0x11, 0x22, 0x33, 0x44}})},
                  {{join({bitBangs(62), {0x81, 0x11}}), {0x83, 0x22, 0x33, 0x44}}}},
        // One byte of room: no command fits, the packet ends short.
        SplitCase{"room_for_the_command_only",
                  {join({bitBangs(63), {0xC2, 0x11, 0x22}})},
                  {{bitBangs(63), {0xC2, 0x11, 0x22}}}},
        // A read command split in two keeps its read request in both halves.
        SplitCase{"read_request_kept",
                  {join({bitBangs(60), {0xC5}, kData})},
                  {{join({bitBangs(60), {0xC3, 0x11, 0x22, 0x33}}), {0xC2, 0x44, 0x55}}}},
        // Bit-bang bytes alone: 64 to a packet.
        SplitCase{"bit_bangs_only", {bitBangs(65)}, {{bitBangs(64), bitBangs(1)}}},
        // A command whose data arrives over two calls, each sent at once.
        SplitCase{"data_across_calls",
                  {{0x85, 0x11, 0x22}, {0x33, 0x44, 0x55, kBitBang}},
                  {{{0x82, 0x11, 0x22}}, {{0x83, 0x33, 0x44, 0x55, kBitBang}}}},
        // A call that ends right after a command byte sends no empty command.
        SplitCase{"command_at_the_end_of_a_call",
                  {{kBitBang, 0x83}, {0x11, 0x22, 0x33}},
                  {{{kBitBang}}, {{0x83, 0x11, 0x22, 0x33}}}},
        // The plain form (pairs of one-byte shifts) after an odd start lines
        // up again after one short packet.
        SplitCase{"plain_pairs_after_odd_start",
                  {join({bitBangs(1), Bytes(31 * 2, 0x81), {0x81, 0x77}})},
                  {{join({bitBangs(1), Bytes(31 * 2, 0x81)}), {0x81, 0x77}}}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

}  // namespace
