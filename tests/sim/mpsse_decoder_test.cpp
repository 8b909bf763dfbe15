// The MPSSE command splitter, fed hand-worked byte sequences whole, a byte
// at a time and split at every position.

#include "mpsse_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// Each event as "@offset what", data bytes of one command joined into one event.
struct Recorder {
    MpsseDecoder<Recorder>* decoder = nullptr;
    std::vector<std::string> events;
    bool inData = false;

    void add(const std::string& what) {
        events.push_back("@" + std::to_string(decoder->offset()) + " " + what);
        inData = false;
    }
    void setting(std::uint8_t opcode) { add("setting " + hex(opcode)); }
    void divisor(std::uint16_t value) { add("divisor " + std::to_string(value)); }
    void lowPins(std::uint8_t value, std::uint8_t direction) { add("low " + hex(value) + "/" + hex(direction)); }
    void highPins(std::uint8_t value, std::uint8_t direction) { add("high " + hex(value) + "/" + hex(direction)); }
    void readVariant(std::uint8_t opcode) { add("read " + hex(opcode)); }
    void readLowByte() { add("read low"); }
    void bytesCommand(std::uint8_t opcode, std::uint32_t length) {
        add("bytes " + hex(opcode) + " x" + std::to_string(length));
    }
    void bytesOut(std::span<const std::uint8_t> bytes, bool tms) {
        if (!inData) add(std::string("data tms") + (tms ? "1" : "0") + ":");
        for (std::uint8_t byte : bytes) events.back() += " " + hex(byte);
        inData = true;
    }
    void bitsOut(std::uint8_t bits, int count, bool tms) {
        add("bits " + hex(bits) + "/" + std::to_string(count) + " tms" + (tms ? "1" : "0"));
    }
    void tmsOut(std::uint8_t bits, int count, bool tdi) {
        add("tms " + hex(bits) + "/" + std::to_string(count) + " tdi" + (tdi ? "1" : "0"));
    }
    void unknownOpcode(std::uint8_t opcode) { add("unknown " + hex(opcode)); }
};

std::vector<std::string> decodeInPieces(const Bytes& wire, const std::vector<std::size_t>& cuts) {
    Recorder recorder;
    MpsseDecoder<Recorder> decoder(recorder);
    recorder.decoder = &decoder;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        decoder.feed(std::span(wire).subspan(from, cut - from));
        from = cut;
    }
    decoder.feed(std::span(wire).subspan(from));
    EXPECT_EQ(decoder.offset(), wire.size());
    return recorder.events;
}

TEST(MpsseDecoder, SplitsCommandsInAnyPieces) {
    struct Case {
        const char* name;
        Bytes wire;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"set-up as sent",
         {0x8A, 0x97, 0x8D, 0x85, 0x86, 0x05, 0x01, 0x80, 0x08, 0x0B, 0x82, 0x10, 0x30},
         {"@0 setting 8A", "@1 setting 97", "@2 setting 8D", "@3 setting 85", "@4 divisor 261", "@7 low 08/0B",
          "@10 high 10/30"}},
        {"the opposite settings and send-immediate", {0x8B, 0x96, 0x8C, 0x84, 0x87},
         {"@0 setting 8B", "@1 setting 96", "@2 setting 8C", "@3 setting 84", "@4 setting 87"}},
        {"bytes with TMS high from power-up", {0x19, 0x02, 0x00, 0xAA, 0xBB, 0xCC, 0x87},
         {"@0 bytes 19 x3", "@3 data tms1: AA BB CC", "@6 setting 87"}},
        {"the low byte drives TMS low", {0x80, 0x00, 0x0B, 0x19, 0x00, 0x00, 0x5A},
         {"@0 low 00/0B", "@3 bytes 19 x1", "@6 data tms0: 5A"}},
        {"a long length, LSB first: the next byte is data", {0x19, 0x01, 0x01, 0x87},
         {"@0 bytes 19 x258", "@3 data tms1: 87"}},
        {"bits keep TMS", {0x1B, 0x03, 0xA5}, {"@0 bits A5/4 tms1"}},
        {"TMS left at the last bit: 1", {0x4B, 0x02, 0x85, 0x19, 0x00, 0x00, 0x01},
         {"@0 tms 05/3 tdi1", "@3 bytes 19 x1", "@6 data tms1: 01"}},
        {"TMS left at the last bit: 0", {0x4B, 0x01, 0x85, 0x1B, 0x00, 0x01},
         {"@0 tms 05/2 tdi1", "@3 bits 01/1 tms0"}},
        {"no more than seven TMS bits", {0x4B, 0x07, 0x7F}, {"@0 tms 7F/7 tdi0"}},
        {"read variants clock as their twins", {0x39, 0x00, 0x00, 0x11, 0x3B, 0x00, 0x01, 0x6B, 0x00, 0x01},
         {"@0 read 39", "@0 bytes 39 x1", "@3 data tms1: 11", "@4 read 3B", "@4 bits 01/1 tms1", "@7 read 6B",
          "@7 tms 01/1 tdi0"}},
        {"unknown opcodes are one byte each", {0xAA, 0x00, 0xFF, 0x87, 0x83},
         {"@0 unknown AA", "@1 unknown 00", "@2 unknown FF", "@3 setting 87", "@4 unknown 83"}},
        {"reading the low byte takes no parameter", {0x81, 0x81, 0x87},
         {"@0 read low", "@1 read low", "@2 setting 87"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeInPieces(c.wire, {}), c.events);
        std::vector<std::size_t> everyByte;
        for (std::size_t at = 1; at < c.wire.size(); ++at) everyByte.push_back(at);
        EXPECT_EQ(decodeInPieces(c.wire, everyByte), c.events);
        for (std::size_t at = 1; at < c.wire.size(); ++at) {
            SCOPED_TRACE("cut at " + std::to_string(at));
            EXPECT_EQ(decodeInPieces(c.wire, {at}), c.events);
        }
    }
}

// A 0x19 command whose data has not all come is still owed: the next write's
// first bytes are its data, not commands.
TEST(MpsseDecoder, DataOwedAcrossWritesIsNotTakenForCommands) {
    const Bytes wire = {0x19, 0x03, 0x00, 0x87, 0x8A, 0xAA, 0x19, 0x87};
    EXPECT_EQ(decodeInPieces(wire, {4}),
              (std::vector<std::string>{"@0 bytes 19 x4", "@3 data tms1: 87 8A AA 19", "@7 setting 87"}));
}

}  // namespace
