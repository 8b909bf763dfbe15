// The text after "usb:" in --cable, and the value probe prints for a cable.

#include "usb_cable.h"
#include "usb_pick.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(UsbPickParse, AcceptedForms) {
    const struct {
        const char* text;
        std::optional<std::string> serial;
        std::optional<int> bus;
        std::optional<int> address;
    } cases[] = {
        {"serial=TRVK0001", "TRVK0001", {}, {}},
        {"serial=a,b=c", "a,b=c", {}, {}},  // the serial is the rest of the text
        {"bus=1,address=7", {}, 1, 7},
        {"address=127,bus=255", {}, 255, 127},
        {"bus=001,address=009", {}, 1, 9},  // as lsusb prints them
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const std::optional<UsbCablePick> pick = parseUsbCablePick(c.text, error);
        ASSERT_TRUE(pick) << error;
        EXPECT_EQ(pick->serial, c.serial);
        EXPECT_EQ(pick->bus, c.bus);
        EXPECT_EQ(pick->address, c.address);
    }
}

TEST(UsbPickParse, RejectedFormsSayWhy) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "usb: needs serial=SERIAL or bus=B,address=A"},
        {"serial=", "serial= needs the cable's serial string"},
        {"bus=1", "bus= and address= go together"},
        {"address=7", "bus= and address= go together"},
        {"bus=0,address=7", "bus needs a whole number from 1 to 255, not \"0\""},
        {"bus=1,address=128", "address needs a whole number from 1 to 127, not \"128\""},
        {"bus=1,address=-7", "address needs a whole number from 1 to 127, not \"-7\""},
        {"bus=x,address=7", "bus needs a whole number from 1 to 255, not \"x\""},
        {"bus=1,bus=2,address=3", "bus is given twice"},
        {"bus=1,address=7,", "unknown usb cable option \"\" (known: serial=SERIAL, or bus=B,address=A)"},
        {"port=3", "unknown usb cable option \"port=3\" (known: serial=SERIAL, or bus=B,address=A)"},
        {"bus", "unknown usb cable option \"bus\" (known: serial=SERIAL, or bus=B,address=A)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(parseUsbCablePick(c.text, error));
        EXPECT_EQ(error, c.error);
    }
}

UsbCableInfo cable(int bus, int address, std::string serial) {
    UsbCableInfo info;
    info.bus = bus;
    info.address = address;
    info.product = "USB-Blaster";
    info.serial = std::move(serial);
    return info;
}

// The value probe prints must pick that cable and no other.
TEST(UsbPickValue, PicksExactlyTheCable) {
    const std::vector<UsbCableInfo> all = {cable(1, 7, "A1"), cable(1, 9, "00000000"), cable(2, 3, "00000000"),
                                           cable(3, 4, ""), cable(3, 5, "has space")};
    const std::string expected[] = {"usb:serial=A1", "usb:bus=1,address=9", "usb:bus=2,address=3",
                                    "usb:bus=3,address=4", "usb:bus=3,address=5"};
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string value = usbCableValue(all[i], all);
        EXPECT_EQ(value, expected[i]);
        std::string error;
        const std::optional<UsbCablePick> pick = parseUsbCablePick(value.substr(4), error);
        ASSERT_TRUE(pick) << error;
        for (std::size_t j = 0; j < all.size(); ++j) EXPECT_EQ(pick->matches(all[j]), i == j) << j;
    }
}

TEST(UsbPickNotice, NamesTheCableTakenAndTheOthers) {
    const std::vector<UsbCableInfo> all = {cable(1, 7, "A1"), cable(1, 8, "B2"), cable(1, 9, "C3")};
    EXPECT_EQ(severalCablesNotice(all, {1}, 1), "");
    EXPECT_EQ(severalCablesNotice(all, {0, 2}, 0),
              "2 USB-Blaster cables fit; using the one on bus 1 address 7 (--cable usb:serial=A1). "
              "To use another: --cable usb:serial=C3");
    EXPECT_EQ(severalCablesNotice(all, {0, 1, 2}, 0),
              "3 USB-Blaster cables fit; using the one on bus 1 address 7 (--cable usb:serial=A1). "
              "To use another: --cable usb:serial=B2 --cable usb:serial=C3");
}

}  // namespace
