#pragma once
// Every supported cable plugged in, as `probe` and the window's Cable menu
// show them: what kind it is, its USB strings, and the exact --cable value
// that picks it.

#include <string>
#include <vector>

struct CableListing {
    std::string kind;        // "USB-Blaster", "USB-Blaster III", "Arrow USB Blaster", "FT2232H", "FT232H", "USB-Blaster II"
    std::string product;     // the USB product string
    std::string serial;      // the USB serial string
    int bus = 0;
    int address = 0;
    std::string cableValue;  // the --cable value that picks exactly this one
    bool generic = false;    // a plain FTDI chip: used only when chosen, never by default
    bool chosen = false;     // the one an upload under the given --cable value opens
    std::string note;        // a USB-Blaster II without firmware: that, and where it would come from
};

// The cables present, without claiming any, with the one `cableOption`
// (a --cable value; "auto" is the default choice) would open marked. Sets
// `failureDetail` when the bus or a cable's strings could not be read.
std::vector<CableListing> listCables(const std::string& cableOption, std::string& failureDetail);
