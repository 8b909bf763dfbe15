// The --cable values: which family each names and what it picks; every
// malformed one refused with a reason.

#include "cable_choice.h"
#include "cable_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Expected fields for one ftdi value. An empty optional means the parser must leave that field
// unset, so each row checks what is absent as well as what is present.
struct FtdiCase {
    const char* value;
    std::optional<std::string> serial;
    std::optional<int> bus;
    std::optional<int> address;
    std::optional<std::uint16_t> vendor;
    std::optional<std::uint16_t> productId;
    std::optional<FtdiChannel> channel;
    std::optional<std::uint32_t> tckHz;
};

// Every field of the resulting FtdiPick is compared, so a stray field fails the case even when the
// requested ones are right. The rows show vid and pid as hex with or without 0x and in either
// case, the interface letter in either case, and tck in MHz with decimals: "7.5" gives 7,500,000
// Hz and "0.001" gives 1,000 Hz. Options may come in any order, so "address=12,bus=3" gives the
// same pick as "bus=3,address=12".
TEST(CableRequest, FtdiOptionsArePickedApartWhateverTheirOrder) {
    const FtdiCase cases[] = {
        {"ftdi", {}, {}, {}, {}, {}, {}, {}},
        {"ftdi:serial=FT5Z1", "FT5Z1", {}, {}, {}, {}, {}, {}},
        // serial= comes last and takes the rest, commas and = included
        {"ftdi:tck=6,serial=A,B=C", "A,B=C", {}, {}, {}, {}, {}, 6'000'000},
        {"ftdi:bus=3,address=12", {}, 3, 12, {}, {}, {}, {}},
        {"ftdi:address=12,bus=3", {}, 3, 12, {}, {}, {}, {}},
        {"ftdi:vid=1d50,pid=602B,interface=B", {}, {}, {}, 0x1D50, 0x602B, FtdiChannel::B, {}},
        {"ftdi:vid=0x0403,pid=0x6010", {}, {}, {}, 0x0403, 0x6010, {}, {}},
        {"ftdi:tck=30", {}, {}, {}, {}, {}, {}, 30'000'000},
        {"ftdi:tck=7.5,interface=a", {}, {}, {}, {}, {}, FtdiChannel::A, 7'500'000},
        {"ftdi:tck=0.001", {}, {}, {}, {}, {}, {}, 1'000},
    };
    for (const FtdiCase& c : cases) {
        std::string error;
        const std::optional<CableRequest> request = parseCableRequest(c.value, error);
        // ASSERT rather than EXPECT, because a failed parse leaves the optional empty and the
        // dereferences below would read nothing. The message carries the parser's own reason.
        ASSERT_TRUE(request) << c.value << ": " << error;
        EXPECT_EQ(request->family, CableFamily::Ftdi) << c.value;
        const FtdiPick& pick = request->ftdiPick;
        EXPECT_EQ(pick.serial, c.serial) << c.value;
        EXPECT_EQ(pick.bus, c.bus) << c.value;
        EXPECT_EQ(pick.address, c.address) << c.value;
        EXPECT_EQ(pick.vendor, c.vendor) << c.value;
        EXPECT_EQ(pick.productId, c.productId) << c.value;
        EXPECT_EQ(pick.channel, c.channel) << c.value;
        EXPECT_EQ(pick.tckHz, c.tckHz) << c.value;
    }
}

// Expected fields for one usb2 value. As with FtdiCase, an empty optional must stay unset.
struct Blaster2Case {
    const char* value;
    std::optional<std::string> serial;
    std::optional<int> bus;
    std::optional<int> address;
    std::optional<std::string> firmware;
};

// firmware= stops at the next comma, while serial= must come last and swallows everything after
// it. So in "firmware=f.hex,serial=S=1,x" the firmware is "f.hex" and the serial is "S=1,x".
TEST(CableRequest, Usb2OptionsCombine) {
    const Blaster2Case cases[] = {
        {"usb2", {}, {}, {}, {}},
        {"usb2:serial=91A2,B", "91A2,B", {}, {}, {}},
        {"usb2:bus=2,address=9", {}, 2, 9, {}},
        {"usb2:firmware=/q/blaster_6810.hex", {}, {}, {}, "/q/blaster_6810.hex"},
        // firmware= ends at a comma; serial= last takes the rest
        {"usb2:firmware=f.hex,serial=S=1,x", "S=1,x", {}, {}, "f.hex"},
        {"usb2:address=9,firmware=f.hex,bus=2", {}, 2, 9, "f.hex"},
    };
    for (const Blaster2Case& c : cases) {
        std::string error;
        const std::optional<CableRequest> request = parseCableRequest(c.value, error);
        ASSERT_TRUE(request) << c.value << ": " << error;
        EXPECT_EQ(request->family, CableFamily::Usb2) << c.value;
        // Only blaster2Pick is compared for these values; ftdiPick is not looked at.
        const Blaster2Pick& pick = request->blaster2Pick;
        EXPECT_EQ(pick.serial, c.serial) << c.value;
        EXPECT_EQ(pick.bus, c.bus) << c.value;
        EXPECT_EQ(pick.address, c.address) << c.value;
        EXPECT_EQ(pick.firmware, c.firmware) << c.value;
    }
}

// The family comes from the text before any colon, so a bare name and the same name with options
// give the same family.
TEST(CableRequest, EachValueNamesItsFamily) {
    const struct {
        const char* value;
        CableFamily family;
    } cases[] = {{"auto", CableFamily::Auto},   {"usb", CableFamily::Usb},
                 {"usb:serial=X", CableFamily::Usb}, {"ftdi", CableFamily::Ftdi},
                 {"usb2", CableFamily::Usb2},   {"usb2:bus=1,address=2", CableFamily::Usb2},
                 {"sim", CableFamily::Sim},     {"sim:rate=100", CableFamily::Sim}};
    for (const auto& c : cases) {
        std::string error;
        const std::optional<CableRequest> request = parseCableRequest(c.value, error);
        ASSERT_TRUE(request) << c.value << ": " << error;
        EXPECT_EQ(request->family, c.family) << c.value;
    }
    // kDefaultCable is itself one of the accepted values above, so the default parses to
    // CableFamily::Auto.
    EXPECT_STREQ(kDefaultCable, "auto");
}

// Messages are matched by substring, so the rest of a message can be reworded without breaking
// these cases. The table refuses unpaired bus/address and vid/pid, bus 0 or 256, address 128, and
// tck of 0, above 30 or outside plain decimals. It also refuses a trailing comma and family names
// in the wrong case ("Auto").
TEST(CableRequest, MalformedValuesAreRefusedWithAReason) {
    const struct {
        const char* value;
        const char* says;
    } cases[] = {
        {"ftdi:", "needs options"},
        {"ftdi:serial=", "serial= needs"},
        {"ftdi:bus=1", "go together"},
        {"ftdi:address=4", "go together"},
        {"ftdi:vid=0403", "go together"},
        {"ftdi:pid=6010", "go together"},
        {"ftdi:bus=0,address=1", "whole number"},
        {"ftdi:bus=256,address=1", "whole number"},
        {"ftdi:bus=1,address=128", "whole number"},
        {"ftdi:bus=1,bus=2,address=3", "twice"},
        {"ftdi:vid=10403,pid=6010", "hex"},
        {"ftdi:vid=,pid=6010", "hex"},
        {"ftdi:vid=zz,pid=6010", "hex"},
        {"ftdi:interface=C", "A or B"},
        {"ftdi:tck=0", "MHz"},
        {"ftdi:tck=30.5", "MHz"},
        {"ftdi:tck=-1", "MHz"},
        {"ftdi:tck=1e1", "MHz"},
        {"ftdi:tck=nan", "MHz"},
        {"ftdi:tck=1..2", "MHz"},
        {"ftdi:tck=.", "MHz"},
        {"ftdi:tck=", "MHz"},
        {"ftdi:speed=3", "unknown ftdi cable option"},
        {"ftdi:tck", "needs a value"},
        {"ftdi:tck=3,", "nothing after"},
        {"ftdix", "unknown cable"},
        {"Auto", "unknown cable"},
        {"", "unknown cable"},
        {"usb:", "needs serial"},
        {"usb2:", "needs options"},
        {"usb2:bus=1", "go together"},
        {"usb2:address=3", "go together"},
        {"usb2:bus=1,address=0", "whole number"},
        {"usb2:firmware=", "blaster_6810.hex"},
        {"usb2:firmware=a.hex,firmware=b.hex", "twice"},
        {"usb2:serial=", "serial= needs"},
        {"usb2:tck=6", "unknown usb2 cable option"},
        {"usb2:firmware", "needs a value"},
        {"usb2:bus=1,address=2,", "nothing after"},
        {"usb3", "unknown cable"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parseCableRequest(c.value, error)) << c.value;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.value << ": " << error;
        std::string choiceError;
        // The choosing layer must refuse the same values with its own prefix rather than falling
        // back to some cable.
        EXPECT_FALSE(chooseCable(c.value, "", choiceError)) << c.value;
        EXPECT_NE(choiceError.find("bad --cable option"), std::string::npos) << c.value;
    }
}

}  // namespace
