/*
 * A mutex orders socket registration against cancellation, so an open descriptor is shut down
 * whichever comes first; check() polls the atomic flag without locking.
 */
#include "probes/ftp/FtpInterrupter.h"

#include <sys/socket.h>

void FtpInterrupter::cancel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled.store(true);
    if (m_data >= 0)
        ::shutdown(m_data, SHUT_RDWR);
    if (m_control >= 0)
        ::shutdown(m_control, SHUT_RD);
}

void FtpInterrupter::check() const
{
    if (m_cancelled.load())
        throw FtpCancelled();
}

void FtpInterrupter::attachControl(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_control = fd;
    // A cancel() that ran earlier found no descriptor here, so this call must do the shutdown.
    if (m_cancelled.load() && fd >= 0)
        ::shutdown(fd, SHUT_RD);
}

void FtpInterrupter::detachControl()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_control = -1;
}

void FtpInterrupter::attachData(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_data = fd;
    if (m_cancelled.load() && fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void FtpInterrupter::detachData()
{
    // Waits out a running cancel(), so no shutdown can hit a reused descriptor number after the
    // close.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_data = -1;
}
