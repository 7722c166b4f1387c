#include "platform/foundation/TerminationSignals.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTerminationSignals, "plenvix.foundation")

namespace {

// The pipe's write end for the handler; -1 while no object is installed.
std::atomic<int> g_writeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the descriptor without a lock");

extern "C" void onTerminationSignal(int signalNumber)
{
    const int savedErrno = errno;
    const int fd = g_writeFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // Non-blocking: with the pipe full, a request is already waiting.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    if (g_writeFd.load() >= 0) {
        qCWarning(lcTerminationSignals, "termination signals: another watcher is installed already");
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcTerminationSignals, "termination signals: no pipe (errno %d); the signals keep their default action", errno);
        return;
    }
    m_readFd = fds[0];
    m_writeFd = fds[1];
    g_writeFd.store(m_writeFd);

    m_notifier = new QSocketNotifier(qintptr(m_readFd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);

    bool all = true;
    for (int i = 0; i < 3; ++i) {
        struct sigaction action = {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        // Slow system calls of other threads go on after the handler.
        action.sa_flags = SA_RESTART;
        m_installed[i] = ::sigaction(kSignals[i], &action, &m_previous[i]) == 0;
        all = all && m_installed[i];
    }
    m_active = all;
}

TerminationSignals::~TerminationSignals()
{
    for (int i = 0; i < 3; ++i) {
        if (m_installed[i])
            ::sigaction(kSignals[i], &m_previous[i], nullptr);
    }
    if (m_writeFd >= 0 && g_writeFd.load() == m_writeFd)
        g_writeFd.store(-1);
    delete m_notifier;
    if (m_readFd >= 0)
        ::close(m_readFd);
    if (m_writeFd >= 0)
        ::close(m_writeFd);
}

void TerminationSignals::readPending()
{
    // A few bytes at a time: each byte is one arrival.
    unsigned char bytes[16];
    for (;;) {
        const ssize_t got = ::read(m_readFd, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        for (ssize_t i = 0; i < got; ++i)
            emit terminationRequested(int(bytes[i]));
    }
}
