// A TCP peer on 127.0.0.1 (of the network namespace of the thread that
// makes it) that takes one connection and handles it on a thread of its
// own with raw socket calls, so it can misbehave in ways an HTTP server
// never would: the rate tests' uploads against refusing, silent, resetting
// or garbling peers.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ratetest {

// The handler owns the connection's descriptor.
class RawPeer {
public:
    using Handler = std::function<void(int fd, const std::atomic<bool>& stop)>;

    // receiveBuffer > 0: the connection's receive buffer (SO_RCVBUF, set
    // before it is accepted), so that its kernel takes only that much
    // unread: a peer that cannot take a body it does not read.
    explicit RawPeer(Handler handler, int receiveBuffer = 0)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_listen, 4) != 0
            || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, handler = std::move(handler)] {
            while (!m_stop.load()) {
                pollfd p{m_listen, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    continue;
                handler(fd, m_stop);
                m_handled.store(true);
                return;
            }
        });
    }
    ~RawPeer()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    bool listening() const { return m_port != 0; }
    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }
    // The handler has returned.
    bool handled() const { return m_handled.load(); }

    // Reads until the end of the request head; the body bytes read past it.
    static qint64 readHead(int fd)
    {
        QByteArray got;
        char buffer[4096];
        while (!got.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return -1;
            got.append(buffer, n);
        }
        return got.size() - (got.indexOf("\r\n\r\n") + 4);
    }
    // Writes all of text (as far as the peer takes it).
    static void sendText(int fd, const char* text)
    {
        const QByteArray bytes(text);
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += n;
        }
    }
    // Reads and drops up to `bytes` more (all of it when < 0) until the
    // peer's end or stop; how many arrived.
    static qint64 drain(int fd, qint64 bytes, const std::atomic<bool>& stop)
    {
        static char buffer[1 << 16];
        qint64 total = 0;
        while (!stop.load() && (bytes < 0 || total < bytes)) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const size_t want = bytes < 0 ? sizeof buffer : size_t(std::min<qint64>(sizeof buffer, bytes - total));
            const ssize_t n = ::recv(fd, buffer, want, 0);
            if (n <= 0)
                break;
            total += n;
        }
        return total;
    }

private:
    int m_listen = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_handled{false};
};

} // namespace ratetest
