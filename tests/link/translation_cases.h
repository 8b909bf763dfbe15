#pragma once
// Hand-worked translations: each write of a USB-Blaster stream and the MPSSE
// commands it must become, checked write by write on one translator.

#include "mpsse_translator.h"
#include "recording_cable.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

struct TranslateCase {
    const char* name;
    std::vector<Bytes> writes;
    std::vector<Bytes> expected;  // the translation of each write
};

inline void PrintTo(const TranslateCase& c, std::ostream* out) { *out << c.name; }

// The set-up leaves TMS high.
inline void expectTranslations(const TranslateCase& c) {
    MpsseTranslator translator(mpsse::Setup{});
    ASSERT_EQ(c.writes.size(), c.expected.size());
    for (std::size_t i = 0; i < c.writes.size(); ++i) {
        const std::span<const std::uint8_t> out = translator.translate(c.writes[i]);
        EXPECT_EQ(Bytes(out.begin(), out.end()), c.expected[i]) << "write " << i;
    }
}
