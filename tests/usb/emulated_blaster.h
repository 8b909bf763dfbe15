#pragma once
// A USB cable emulated at the usbdevfs level with umockdev: the classic
// USB-Blaster (an FT245), an FT2232H or FT232H with any ids and strings, or
// the USB-Blaster II's FX2 (see below). The real libusb
// and libftdi find it in the testbed's /sys, open its /dev/bus/usb node and
// talk to it through ioctls, which land in this fixture: string descriptors
// are answered on endpoint 0, the FTDI set-up requests succeed and are
// logged, and whatever arrives on a bulk OUT endpoint (0x02 for channel A,
// 0x04 for the FT2232H's channel B) is recorded.
//
// Channel A drives a simulated board (the USB-Blaster byte protocol on the
// FT245, MPSSE on the others) whose TDO answers come back on bulk IN as the
// chips send them: two modem-status bytes at the start of every packet
// (64 bytes on the full-speed FT245, 512 on the high-speed chips).
//
// The FX2 appears as 09fb:6810 without firmware and takes the firmware load
// (vendor request 0xA0, recorded with its data). When CPUCS (0xE600) is set
// to 0, it leaves the bus and comes back, from a helper thread, as 09fb:6010
// at another address: bulk OUT 0x04 feeds the board (see fx2_stream.h), bulk
// IN 0x88 answers what 0x5F copied, without status bytes, and vendor request
// 0x94 answers a 5-byte version. Set up as 6010, it runs from the start.
//
// Needs the umockdev preload (run under umockdev-wrapper); check active().

#include "sim_chain.h"
#include "sim_report.h"
#include "usb_descriptors.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A vendor OUT request on endpoint 0 (FTDI's set-up commands, the FX2's
// firmware load).
struct ControlRequest {
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::size_t deliveredBefore = 0;  // bulk OUT bytes accepted before it
    std::vector<std::uint8_t> data;
};

struct BlasterSetup {
    UsbChip chip = UsbChip::Ft245;
    std::uint16_t vendorId = 0x09FB;
    std::string manufacturer = "Altera";
    std::string product = "USB-Blaster";
    std::string serial = "TRVK0001";
    std::uint16_t productId = 0x6001;
    bool claimedElsewhere = false;            // CLAIMINTERFACE answers EBUSY
    std::optional<std::size_t> unplugAfter;   // bulk OUT fails with ENODEV beyond this many bytes
    int address = 7;                          // device address on bus 1
    SimChainSetup chain;                       // the board behind channel A
    bool holdReads = false;                   // bulk IN never completes (until cancelled)
    int returnAddress = 0;                    // FX2: its address once its firmware runs; 0: address + 10
    bool neverReturns = false;                // FX2: leaves the bus when its firmware starts, for good
};

class EmulatedBlaster {
public:
    static constexpr int kBus = 1;
    static constexpr int kAddress = 7;

    // With `setup` null the testbed holds no USB device at all.
    explicit EmulatedBlaster(std::optional<BlasterSetup> setup = BlasterSetup{});
    // Several cables on bus 1, in this order in /sys; give each its own address.
    explicit EmulatedBlaster(const std::vector<BlasterSetup>& setups);
    ~EmulatedBlaster();
    EmulatedBlaster(const EmulatedBlaster&) = delete;
    EmulatedBlaster& operator=(const EmulatedBlaster&) = delete;

    // True when this process sees the testbed's /sys, i.e. the preload works.
    bool active() const;

    // Bytes the cable (the first, or cable `index`) accepted on the bulk OUT
    // endpoint, in order.
    std::vector<std::uint8_t> delivered(std::size_t index = 0) const;
    // The same for the FT2232H's channel B (bulk OUT 0x04).
    std::vector<std::uint8_t> deliveredOnB(std::size_t index = 0) const;
    // The vendor requests cable `index` received, in order.
    std::vector<ControlRequest> controlRequests(std::size_t index = 0) const;
    // Bytes offered on the bulk OUT endpoint after the cable was pulled.
    std::vector<std::uint8_t> offeredAfterUnplug() const;
    // Bulk IN transfers cancelled while held (see holdReads).
    std::size_t cancelledReads(std::size_t index = 0) const;
    // Bulk OUT transfers seen (accepted or not).
    std::size_t bulkOutTransfers(std::size_t index = 0) const;
    // The board behind cable `index`: its report and the payload it received.
    SimReport boardReport(std::size_t index = 0) const;
    std::vector<std::uint8_t> boardPayload(std::size_t index = 0) const;
    // FX2: byte-shift commands whose data ran past their 64-byte packet.
    std::size_t commandsAcrossPackets(std::size_t index = 0) const;
    // FX2: true once it came back with its firmware running (or had it).
    bool running(std::size_t index = 0) const;

    // Makes the device node refuse to open for anyone without root's
    // file-permission override (see DacOverrideDropped in the tests).
    void denyAccess();

    struct State;
    struct Node;

private:
    struct Testbed;
    class Returns;
    void plugIn(State& state, std::size_t index, int address, int generation);
    void comeBack(std::size_t index);

    std::vector<std::unique_ptr<State>> m_states;
    std::unique_ptr<Testbed> m_testbed;
    std::unique_ptr<Returns> m_returns;
    std::string m_rootDir;
};
