// Takes CAP_NET_RAW out of the calling thread's effective set while it
// lives (capabilities are per thread); it stays permitted, so it comes back
// after. With a namespace whose ping_group_range admits no group, the thread
// can then open no ICMP socket at all, as a normal user.
// Header-only, for tests.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plenvix::test {

class WithoutNetRaw {
public:
    WithoutNetRaw()
    {
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct changed[2] = {m_saved[0], m_saved[1]};
        changed[CAP_TO_INDEX(CAP_NET_RAW)].effective &= ~CAP_TO_MASK(CAP_NET_RAW);
        m_dropped = syscall(SYS_capset, &m_header, changed) == 0;
    }
    ~WithoutNetRaw()
    {
        if (m_dropped)
            syscall(SYS_capset, &m_header, m_saved);
    }
    bool dropped() const { return m_dropped; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

} // namespace plenvix::test
