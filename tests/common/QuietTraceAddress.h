// A traceroute target on this machine's loopback that never answers: a UDP
// socket on an address of 127/8 of its own (from the process id and a
// caller's number, so parallel test processes differ) at the trace's probe
// port takes every probe in, and no ICMP answer comes back. Every hop of a
// trace to it is silent, each after the engine's probe wait.
#pragma once

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plenvix::test {

class QuietTraceAddress {
public:
    static constexpr int kProbePort = 33434;

    explicit QuietTraceAddress(int secondOctet = 78)
    {
        const int pid = int(getpid());
        m_address = QStringLiteral("127.%1.%2.%3").arg(secondOctet).arg((pid >> 8) & 0xff).arg(1 + pid % 250);
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kProbePort);
        inet_pton(AF_INET, m_address.toLatin1().constData(), &a.sin_addr);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            m_address.clear();
    }
    ~QuietTraceAddress()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    QuietTraceAddress(const QuietTraceAddress&) = delete;
    QuietTraceAddress& operator=(const QuietTraceAddress&) = delete;

    // Empty when the port could not be taken.
    const QString& address() const { return m_address; }

private:
    int m_fd = -1;
    QString m_address;
};

} // namespace plenvix::test
