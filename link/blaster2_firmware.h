#pragma once
// Where the USB-Blaster II's firmware comes from. It is the FPGA vendor's
// file blaster_6810.hex, part of every Quartus installation; Travik never
// ships it, so it is looked for, in order:
//   1. the path given with --cable usb2:firmware=PATH (then nowhere else);
//   2. $QUARTUS_ROOTDIR/linux64/blaster_6810.hex (the variable names the
//      installation's quartus folder);
//   3. the usual install places, HOME/intelFPGA*/*/quartus/linux64,
//      HOME/altera*/*/quartus/linux64 and the same under /opt, every version
//      found in any of them tried newest first.

#include <optional>
#include <string>
#include <vector>

inline constexpr char kBlaster2FirmwareName[] = "blaster_6810.hex";

struct FirmwarePlaces {
    std::optional<std::string> explicitPath;    // from usb2:firmware=
    std::optional<std::string> quartusRootDir;  // $QUARTUS_ROOTDIR
    std::string home;                           // empty: no home folder to search
    std::string optDir = "/opt";
};

struct FirmwareSearch {
    std::optional<std::string> path;  // the file to load, when found
    std::vector<std::string> looked;  // every place looked, in order (glob patterns as such)
    std::string message;              // when not found: what is needed, where it looked, how to fix
};

FirmwareSearch findBlaster2Firmware(const FirmwarePlaces& places);

// The version folders' order: the newest first. Versions compare as
// strverscmp(3) does, digit runs by value, so 9.1 < 18.1 < 21.1 < 21.1.1
// and 13.0 < 13.0sp1; the same version in several places keeps the places'
// order.
bool newerVersionFirst(const std::string& left, const std::string& right);
