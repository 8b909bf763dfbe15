#pragma once
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>

// Drops this thread's root override of file permissions, so that a node
// without read/write bits refuses to open as it would for a normal user.
// Capabilities are per thread; the open happens on this thread.
class DacOverrideDropped {
public:
    DacOverrideDropped() {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        if (syscall(SYS_capget, &m_header, m_saved.data()) != 0) return;
        auto lowered = m_saved;
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = syscall(SYS_capset, &m_header, lowered.data()) == 0;
    }
    ~DacOverrideDropped() {
        if (m_dropped) syscall(SYS_capset, &m_header, m_saved.data());
    }
    DacOverrideDropped(const DacOverrideDropped&) = delete;
    DacOverrideDropped& operator=(const DacOverrideDropped&) = delete;

private:
    __user_cap_header_struct m_header{};
    std::array<__user_cap_data_struct, 2> m_saved{};
    bool m_dropped = false;
};
