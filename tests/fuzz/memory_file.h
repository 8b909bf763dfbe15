#pragma once
// Fuzz inputs as files that live in memory: a memfd reached through its
// /proc/self/fd path, so the readers take the very path a real file takes
// (stat, open, fstat, pread) without touching a disk. The size is set apart
// from the contents, so a file may be far larger than the input (sparse).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

class MemoryFile {
public:
    MemoryFile() : m_fd(::memfd_create("travik-fuzz", MFD_CLOEXEC)) {
        if (m_fd < 0) std::abort();
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~MemoryFile() { ::close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // The file becomes `contents`, cut or zero-extended to `size` bytes.
    // The last input's pages are written over rather than freed and taken
    // anew; cutting to the kept length drops whatever it left past them.
    const std::string& fill(std::span<const std::uint8_t> contents, std::uint64_t size) {
        const std::size_t kept = contents.size() < size ? contents.size() : static_cast<std::size_t>(size);
        std::size_t done = 0;
        while (done < kept) {
            const ssize_t wrote = ::pwrite(m_fd, contents.data() + done, kept - done, static_cast<off_t>(done));
            if (wrote <= 0) std::abort();
            done += static_cast<std::size_t>(wrote);
        }
        if (::ftruncate(m_fd, static_cast<off_t>(kept)) != 0) std::abort();
        if (size != kept && ::ftruncate(m_fd, static_cast<off_t>(size)) != 0) std::abort();
        return m_path;
    }
    const std::string& fill(std::span<const std::uint8_t> contents) { return fill(contents, contents.size()); }

    const std::string& path() const { return m_path; }

private:
    int m_fd;
    std::string m_path;
};

// Ends the run when a property does not hold, naming the check that failed;
// libFuzzer keeps the input.
inline void require(bool holds, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (holds) return;
    std::fprintf(stderr, "check failed at %s:%d\n", file, line);
    std::abort();
}
