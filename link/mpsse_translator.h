#pragma once
// The USB-Blaster byte stream, translated into MPSSE commands that make the
// TAP see the same TMS and TDI at every rising edge of TCK. Bit-bang bytes
// without a rising edge only set levels (nCE and nCS mean nothing to an
// MPSSE cable); a byte shift's data bytes become whole-byte runs with TMS
// held at the last bit-bang level.
//
// Output enable maps onto the JTAG pins' direction: a write that leaves it
// off ends by making TCK, TDI and TMS inputs, as the USB-Blaster lets go of
// the header when an upload ends; the next clock with it on drives them again.
//
// One translate() per write: a command may be split across writes, but the
// clocks of each write are all in its translation.
//
// Read requests become MPSSE reads (see mpsse_encoder.h): a byte shift read
// back as 0x39, a bit-bang byte that raises TCK as a one-bit read, one
// without an edge as 0x81. A write whose translation reads ends with 0x87 so
// that the answers come at once.

#include "blaster_decoder.h"
#include "mpsse.h"
#include "mpsse_encoder.h"

#include <cstddef>
#include <cstdint>
#include <span>

class MpsseTranslator {
public:
    // `setup`: what the cable's set-up commands left on its pins.
    explicit MpsseTranslator(const mpsse::Setup& setup)
        : m_encoder((setup.lowValue & mpsse::kPinTms) != 0), m_sink{m_encoder, &m_decoder, setup} {}
    MpsseTranslator(const MpsseTranslator&) = delete;
    MpsseTranslator& operator=(const MpsseTranslator&) = delete;

    // The commands for `blaster`; valid until the next call.
    std::span<const std::uint8_t> translate(std::span<const std::uint8_t> blaster);

    // How many of the last write's bytes had their translation fully within
    // its first `taken` bytes: all of them when the whole translation went.
    std::size_t blasterBytesTaken(std::size_t taken) const;
    // The read commands of the last write that lie within its first `taken`
    // bytes, in order.
    std::span<const MpsseAnswer> answersSent(std::size_t taken) const;

    struct Sink {
        void bitBang(std::uint8_t byte, bool rising) {
            outputEnable = (byte & blaster::kOutputEnable) != 0;
            const bool read = (byte & blaster::kReadRequest) != 0;
            if (!rising) {
                if (read) encoder.readPins(decoder->offset() + 1);
                return;
            }
            if (released && outputEnable) drivePins(decoder->offset());
            const bool tms = (byte & blaster::kTms) != 0;
            const bool tdi = (byte & blaster::kTdi) != 0;
            if (read) {
                encoder.clockRead(tms, tdi, decoder->offset() + 1);
            } else {
                encoder.clock(tms, tdi, decoder->offset() + 1);
            }
        }
        void drivePins(std::uint64_t sourceEnd) {
            encoder.setLowPins(setup.lowValue, setup.lowDirection, sourceEnd);
            released = false;
        }
        void releasePins(std::uint64_t sourceEnd) {
            constexpr std::uint8_t kJtagOutputs = mpsse::kPinTck | mpsse::kPinTdi | mpsse::kPinTms;
            encoder.setLowPins(setup.lowValue, static_cast<std::uint8_t>(setup.lowDirection & ~kJtagOutputs), sourceEnd);
            released = true;
        }
        void shiftCommand(std::uint8_t command) { reading = (command & blaster::kReadRequest) != 0; }
        void shiftData(std::span<const std::uint8_t> bytes, bool tms) {
            if (reading) {
                encoder.byteRunRead(bytes, tms, {decoder->offset(), 1});
            } else {
                encoder.byteRun(bytes, tms, {decoder->offset(), 1});
            }
        }
        void plainShifts(std::span<const std::uint8_t> bytes, bool tms) {
            encoder.byteRun(bytes, tms, {decoder->offset(), 2});
        }

        MpsseEncoder& encoder;
        const BlasterDecoder<Sink>* decoder;
        mpsse::Setup setup;
        bool outputEnable = true;  // the set-up drives the pins
        bool released = false;
        bool reading = false;  // the current byte shift reads back
    };

private:
    MpsseEncoder m_encoder;
    Sink m_sink;
    BlasterDecoder<Sink> m_decoder{m_sink};
    std::uint64_t m_writeStart = 0;  // stream offset of the last write's first byte
    std::size_t m_writeSize = 0;
};
