#pragma once
// The two upload workers. Both run on a worker thread against an UploadHost,
// which the window and the CLI each implement.

#include "ft.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr char kFileDontOpenText[] = "file dont open";
inline constexpr char kWriteErrText[] = "write err";

// How payload bytes travel to the cable. Both clock the same TCK, TMS and
// TDI sequence into the TAP; they differ only in the USB traffic.
enum class WireForm {
    Plain,   // every payload byte is its own one-byte shift command: 0x81, byte
    Packed,  // runs of up to 63 payload bytes behind one command: 0x80 | n, n bytes
};

// The most data bytes one byte-shift command carries (its count has 6 bits).
inline constexpr std::size_t kMaxShiftRun = 63;

class UploadHost {
public:
    virtual ~UploadHost() = default;
    // The transfer flag: set before the worker starts; clearing it is Stop.
    virtual std::atomic<bool>& transferFlag() = 0;
    // The open cable, read afresh before every write.
    virtual FT_HANDLE cable() = 0;
    // The staged ROM buffer (whole 64 KiB blocks) and its payload size.
    virtual std::span<const std::uint8_t> romData() = 0;
    virtual std::int32_t romSize() = 0;
    // The path to upload (the path field's text); may block on the UI.
    virtual std::string pathText() = 0;
    // Progress position 0..100; returns once the host has taken it.
    virtual void setProgress(int position) = 0;
    // Shows a message and returns once the user has dismissed it.
    virtual void showMessage(const std::string& text) = 0;
    // The form of the payload on the wire; read once, when the worker starts.
    virtual WireForm wireForm() { return WireForm::Plain; }
    // The SPC image to send, or nothing when it cannot be read. By default
    // the file at pathText(), read afresh; a host that staged an archive
    // member hands over that member's bytes (see spcImageOf) instead.
    virtual std::optional<std::vector<std::uint8_t>> spcImage();
};

// The SPC image of an SPC file's bytes: header, 64 KiB RAM and DSP
// registers, zero past what `file` holds.
std::vector<std::uint8_t> spcImageOf(std::span<const std::uint8_t> file);

// Cable bytes of a payload: 0x81 (shift one byte) and the byte, for each
// byte in order. `wire` holds exactly twice as many bytes as `payload`.
void fillWireBuffer(std::span<const std::uint8_t> payload, std::span<std::uint8_t> wire);

// Cable bytes of a payload in the packed form: runs of 63 bytes, each behind
// its 0x80|63 command, and a shorter last run. `wire` holds exactly
// packedWireSize(payload.size()) bytes.
std::size_t packedWireSize(std::size_t payloadBytes);
void fillPackedWireBuffer(std::span<const std::uint8_t> payload, std::span<std::uint8_t> wire);

// The wire size of `payloadBytes` in `form`.
std::size_t wireSize(WireForm form, std::size_t payloadBytes);

// Thread procedures; both return 0 and clear the transfer flag as their last step.
int RomUploadThread(UploadHost& host);
int SpcUploadThread(UploadHost& host);
