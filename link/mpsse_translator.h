#pragma once
// The USB-Blaster byte stream, translated into MPSSE commands that make the
// TAP see the same TMS and TDI at every rising edge of TCK. Bit-bang bytes
// without a rising edge only set levels (output enable, nCE and nCS mean
// nothing to an MPSSE cable); a byte shift's data bytes become whole-byte
// runs with TMS held at the last bit-bang level.
//
// One translate() per write: a command may be split across writes, but the
// clocks of each write are all in its translation.

#include "blaster_decoder.h"
#include "mpsse_encoder.h"

#include <cstddef>
#include <cstdint>
#include <span>

class MpsseTranslator {
public:
    // `pinTms`: the TMS level the cable's set-up left.
    explicit MpsseTranslator(bool pinTms) : m_encoder(pinTms) {}
    MpsseTranslator(const MpsseTranslator&) = delete;
    MpsseTranslator& operator=(const MpsseTranslator&) = delete;

    // The commands for `blaster`; valid until the next call.
    std::span<const std::uint8_t> translate(std::span<const std::uint8_t> blaster);

    // How many of the last write's bytes had their translation fully within
    // its first `taken` bytes: all of them when the whole translation went.
    std::size_t blasterBytesTaken(std::size_t taken) const;

    struct Sink {
        void bitBang(std::uint8_t byte, bool rising) {
            if (rising) encoder.clock((byte & blaster::kTms) != 0, (byte & blaster::kTdi) != 0, decoder->offset() + 1);
        }
        void shiftCommand(std::uint8_t) {}
        void shiftData(std::span<const std::uint8_t> bytes, bool tms) {
            encoder.byteRun(bytes, tms, {decoder->offset(), 1});
        }
        void plainShifts(std::span<const std::uint8_t> bytes, bool tms) {
            encoder.byteRun(bytes, tms, {decoder->offset(), 2});
        }

        MpsseEncoder& encoder;
        const BlasterDecoder<Sink>* decoder;
    };

private:
    MpsseEncoder m_encoder;
    Sink m_sink{m_encoder, &m_decoder};
    BlasterDecoder<Sink> m_decoder{m_sink};
    std::uint64_t m_writeStart = 0;  // stream offset of the last write's first byte
    std::size_t m_writeSize = 0;
};
