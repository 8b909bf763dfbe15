#pragma once
// Travik's own small cable API in the shape of the FTDI calls the upload
// code was designed around: open by description, write with a count written,
// close. The bytes go to whichever cable backend the shell selected.

#include <cstdint>
#include <memory>
#include <string>

class CableSession;  // one open cable; see cable.h

using FT_HANDLE = CableSession*;
using FT_STATUS = std::uint32_t;

inline constexpr FT_STATUS FT_OK = 0;
inline constexpr FT_STATUS FT_INVALID_HANDLE = 1;
inline constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
inline constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
inline constexpr FT_STATUS FT_IO_ERROR = 4;
inline constexpr FT_STATUS FT_INVALID_PARAMETER = 6;

inline constexpr std::uint32_t FT_OPEN_BY_DESCRIPTION = 2;

inline constexpr char kCableDescription[] = "USB-Blaster";
// What the shells say when no cable opens.
inline constexpr char kNotConnectedText[] = "FPGA board is not connected.";

// On FT_OK, *handle owns the open session until FT_Close (or a CableHandle)
// gives it back; on failure *handle is null.
FT_STATUS FT_OpenEx(const char* description, std::uint32_t flags, FT_HANDLE* handle);
FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t count, std::uint32_t* written);
FT_STATUS FT_Close(FT_HANDLE handle);
// Waits up to the read timeout for `count` bytes the cable answered; fewer
// (and FT_IO_ERROR) when they did not all come in time.
FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t count, std::uint32_t* read);
// The read timeout of every FT_Read on this thread (the write timeout is the
// backend's own). Starts at kDefaultReadTimeoutMs.
FT_STATUS FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readTimeoutMs, std::uint32_t writeTimeoutMs);
inline constexpr std::uint32_t kDefaultReadTimeoutMs = 1000;

// Why the last FT_OpenEx on this thread failed, in plain words (empty when
// it succeeded or the backend knew nothing more).
const std::string& lastOpenFailureDetail();
// What the last successful FT_OpenEx on this thread had to say besides
// success (which of several cables it took); empty otherwise.
const std::string& lastOpenNotice();
// Why the last FT_Write on this thread came back short, when the session
// knew (a scan that cannot reach the FPGA past the chain); empty otherwise.
const std::string& lastWriteFailureDetail();

// Sole owner of an open handle: closes it when it goes.
struct FtCloser {
    void operator()(FT_HANDLE handle) const { FT_Close(handle); }
};
using CableHandle = std::unique_ptr<CableSession, FtCloser>;
