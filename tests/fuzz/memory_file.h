#pragma once
// Fuzz inputs as files that live in memory: a file on the /dev/shm tmpfs,
// so the readers take the very path a real file takes (stat, open, fstat,
// pread) without touching a disk. Without /dev/shm, a memfd reached through
// its /proc/self/fd path does the same, at about a third more time per input:
// each lookup of that path goes through procfs and its magic link. The size
// is set apart from the contents, so a file may be far larger than the input
// (sparse). A run that aborts leaves its file behind in /dev/shm (at most the
// input's bytes; the rest is a hole).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

class MemoryFile {
public:
    MemoryFile() {
        static int made = 0;
        m_path = "/dev/shm/travik-fuzz-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd >= 0) return;
        m_path.clear();
        m_fd = ::memfd_create("travik-fuzz", MFD_CLOEXEC);
        if (m_fd < 0) std::abort();
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
        m_unlinkAtEnd = false;
    }
    ~MemoryFile() {
        if (m_unlinkAtEnd) ::unlink(m_path.c_str());
        ::close(m_fd);
    }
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
    int m_fd = -1;
    std::string m_path;
    bool m_unlinkAtEnd = true;  // the /dev/shm file; a memfd goes with its descriptor
};

// Ends the run when a property does not hold, naming the check that failed;
// libFuzzer keeps the input.
inline void require(bool holds, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (holds) return;
    std::fprintf(stderr, "check failed at %s:%d\n", file, line);
    std::abort();
}
