#include "jtag_parts.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::uint32_t kNoVersion = 0x0FFFFFFF;  // bits 31..28 hold the die revision
constexpr std::uint32_t kExact = 0xFFFFFFFF;

constexpr PartInfo fpga(std::uint32_t idcode, std::string_view name, unsigned irLength) {
    return {idcode, kNoVersion, name, irLength, PartKind::Fpga};
}

// Sources: the IDCODE tables of Altera's device handbooks (Cyclone III/IV
// "JTAG Boundary-Scan Testing", Cyclone V table 9-1, Arria II table 11-2,
// MAX II and MAX 10 user guides, Cyclone 10 GX handbook), the BSDL files'
// IDCODE_REGISTER and INSTRUCTION_LENGTH attributes, Xilinx UG470 table 1-1
// and DS180, Lattice's ECP5 sysCONFIG guide (TN1260), Gowin's UG290, and ARM's
// ADIv5 (JTAG-DP IDCODE designer 0x23B, part 0xBA00, 4-bit IR). The same
// figures appear in OpenOCD's and openFPGALoader's device lists, which served
// as a cross-check. Altera parts share a 10-bit IR across every family.
constexpr std::array kParts = {
    // Altera / Intel
    PartInfo{0x020A10DD, kNoVersion, "EPM240 (MAX II)", 10, PartKind::Cpld},
    PartInfo{0x020A20DD, kNoVersion, "EPM570 (MAX II)", 10, PartKind::Cpld},
    PartInfo{0x020A30DD, kNoVersion, "EPM1270 (MAX II)", 10, PartKind::Cpld},
    PartInfo{0x020A40DD, kNoVersion, "EPM2210 (MAX II)", 10, PartKind::Cpld},
    fpga(0x020B10DD, "EP2C5 (Cyclone II)", 10),
    fpga(0x020F10DD, "EP3C5/EP3C10/EP4CE6/EP4CE10/10CL006/10CL010 (Cyclone III/IV E/10 LP)", 10),
    fpga(0x020F20DD, "EP3C16/EP4CE15/10CL016 (Cyclone III/IV E/10 LP)", 10),
    fpga(0x020F30DD, "EP3C25/EP4CE22/10CL025 (Cyclone III/IV E/10 LP)", 10),
    fpga(0x020F40DD, "EP3C40/EP4CE30/EP4CE40/10CL040 (Cyclone III/IV E/10 LP)", 10),
    fpga(0x020F50DD, "EP3C55/EP4CE55/10CL055 (Cyclone III/IV E/10 LP)", 10),
    fpga(0x020F60DD, "EP3C80/EP4CE75/10CL080 (Cyclone III/IV E/10 LP)", 10),
    fpga(0x020F70DD, "EP3C120/EP4CE115/10CL120 (Cyclone III/IV E/10 LP)", 10),
    fpga(0x028040DD, "EP4CGX150 (Cyclone IV GX)", 10),
    fpga(0x02B010DD, "5CGXC3 (Cyclone V)", 10),
    fpga(0x02B020DD, "5CGXC5/5CGTD5 (Cyclone V)", 10),
    fpga(0x02B030DD, "5CGXC7/5CGTD7 (Cyclone V)", 10),
    fpga(0x02B040DD, "5CGXC9/5CGTD9 (Cyclone V)", 10),
    fpga(0x02B050DD, "5CEA4 (Cyclone V)", 10),
    fpga(0x02B120DD, "5CGXC4 (Cyclone V)", 10),
    fpga(0x02B130DD, "5CEA7 (Cyclone V)", 10),
    fpga(0x02B140DD, "5CEA9 (Cyclone V)", 10),
    fpga(0x02B150DD, "5CEA2 (Cyclone V)", 10),
    fpga(0x02B220DD, "5CEA5 (Cyclone V)", 10),
    fpga(0x02D010DD, "5CSEA4/5CSXC4 (Cyclone V SoC)", 10),
    fpga(0x02D020DD, "5CSEA6/5CSXC6/5CSTD6 (Cyclone V SoC)", 10),
    fpga(0x02D110DD, "5CSEA2/5CSXC2 (Cyclone V SoC)", 10),
    fpga(0x02D120DD, "5CSEA5/5CSXC5/5CSTD5 (Cyclone V SoC)", 10),
    fpga(0x02E120DD, "10CX085 (Cyclone 10 GX)", 10),
    fpga(0x02E320DD, "10CX105 (Cyclone 10 GX)", 10),
    fpga(0x02E720DD, "10CX150 (Cyclone 10 GX)", 10),
    fpga(0x02EF20DD, "10CX220 (Cyclone 10 GX)", 10),
    fpga(0x02E660DD, "10AX115 (Arria 10 GX)", 10),
    fpga(0x031810DD, "10M02S (MAX 10)", 10),
    fpga(0x031820DD, "10M08S (MAX 10)", 10),
    fpga(0x031830DD, "10M16S (MAX 10)", 10),
    fpga(0x0318D0DD, "10M40S (MAX 10)", 10),
    fpga(0x031850DD, "10M50S (MAX 10)", 10),
    fpga(0x031050DD, "10M50D (MAX 10)", 10),
    fpga(0x025120DD, "EP2AGX45 (Arria II GX)", 10),
    fpga(0x025020DD, "EP2AGX65 (Arria II GX)", 10),
    fpga(0x025130DD, "EP2AGX95 (Arria II GX)", 10),
    fpga(0x025030DD, "EP2AGX125 (Arria II GX)", 10),
    fpga(0x025140DD, "EP2AGX190 (Arria II GX)", 10),
    fpga(0x025040DD, "EP2AGX260 (Arria II GX)", 10),
    fpga(0x024810DD, "EP2AGZ225 (Arria II GZ)", 10),
    fpga(0x0240A0DD, "EP2AGZ300 (Arria II GZ)", 10),
    fpga(0x024820DD, "EP2AGZ350 (Arria II GZ)", 10),
    fpga(0x029070DD, "5SGSD5 (Stratix V GS)", 10),
    // ARM CoreSight JTAG-DP, in the Cyclone V and Arria 10 HPS, Zynq and most Cortex parts
    PartInfo{0x0BA00477, kNoVersion, "ARM JTAG-DP (CoreSight debug port)", 4, PartKind::DebugPort},
    // Xilinx 7 series
    fpga(0x0362D093, "XC7A35T (Artix-7)", 6),
    fpga(0x0362C093, "XC7A50T (Artix-7)", 6),
    fpga(0x03631093, "XC7A100T (Artix-7)", 6),
    fpga(0x03636093, "XC7A200T (Artix-7)", 6),
    fpga(0x0362F093, "XC7S50 (Spartan-7)", 6),
    fpga(0x03651093, "XC7K325T (Kintex-7)", 6),
    fpga(0x03722093, "XC7Z010 (Zynq-7000)", 6),
    fpga(0x03727093, "XC7Z020 (Zynq-7000)", 6),
    // Lattice ECP5: the version nibble tells the U, UM and UM5G lines apart
    PartInfo{0x21111043, kExact, "LFE5U-12 (ECP5)", 8, PartKind::Fpga},
    PartInfo{0x41111043, kExact, "LFE5U-25 (ECP5)", 8, PartKind::Fpga},
    PartInfo{0x41112043, kExact, "LFE5U-45 (ECP5)", 8, PartKind::Fpga},
    PartInfo{0x41113043, kExact, "LFE5U-85 (ECP5)", 8, PartKind::Fpga},
    PartInfo{0x01111043, kExact, "LFE5UM-25 (ECP5)", 8, PartKind::Fpga},
    PartInfo{0x01112043, kExact, "LFE5UM-45 (ECP5)", 8, PartKind::Fpga},
    PartInfo{0x01113043, kExact, "LFE5UM-85 (ECP5)", 8, PartKind::Fpga},
    PartInfo{0x81111043, kExact, "LFE5UM5G-25 (ECP5)", 8, PartKind::Fpga},
    PartInfo{0x81112043, kExact, "LFE5UM5G-45 (ECP5)", 8, PartKind::Fpga},
    PartInfo{0x81113043, kExact, "LFE5UM5G-85 (ECP5)", 8, PartKind::Fpga},
    // Gowin
    fpga(0x0100481B, "GW1N-9 (Gowin)", 8),
    fpga(0x0000081B, "GW2A-18 (Gowin)", 8),
    // Any other Altera part (Stratix, Arria V, Agilex, ...): the IR is 10 bits
    // in every family, so the length is known even when the part is not.
    PartInfo{0x000000DD, 0x00000FFF, "Altera/Intel device", 10, PartKind::Fpga},
};

}  // namespace

std::optional<PartInfo> findPart(std::uint32_t idcode) {
    for (const PartInfo& part : kParts) {
        if ((idcode & part.mask) == part.idcode) return part;
    }
    return std::nullopt;
}

bool isAlteraFpga(const PartInfo& part) {
    return part.kind == PartKind::Fpga && manufacturerOf(part.idcode) == kAlteraManufacturer;
}

std::string hexIdcode(std::uint32_t idcode) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(idcode));
    return text;
}
