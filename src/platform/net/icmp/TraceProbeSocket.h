// One traceroute probe on the wire: a UDP socket connected to the target's
// address and port, with the IP time-to-live of the probe, that sends one
// datagram and waits a bounded time for the ICMP answer of the router (or
// host) where the datagram ended. Answers are read from the socket's error
// queue (IP_RECVERR), so no raw socket and no privilege is needed.
//
// Every probe has its own socket, so its own source port: the kernel hands
// the socket only the ICMP errors that quote a datagram of this socket, and
// a late answer to an earlier probe can never be taken for this one's.
#pragma once

#include "platform/net/icmp/TraceAnswer.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <optional>

class TraceProbeSocket {
public:
    TraceProbeSocket() = default;
    ~TraceProbeSocket();
    TraceProbeSocket(const TraceProbeSocket&) = delete;
    TraceProbeSocket& operator=(const TraceProbeSocket&) = delete;

    // Opens the socket and connects it to address (IPv4, network byte order)
    // and port. False with the reason in *error when that fails.
    bool open(quint32 address, quint16 port, QString* error = nullptr);
    bool isOpen() const { return m_fd >= 0; }

    // Sets the time-to-live of the datagrams sent; false when the system
    // refuses the value (it takes 1 to 255).
    bool setTtl(int ttl);
    // Sends one datagram; false when it could not be sent.
    bool send(const QByteArray& payload);
    // Waits at most timeoutMs for an ICMP answer to the datagram with this
    // payload; entries that are not answers to it are skipped. With `stop`,
    // the wait also ends within a few milliseconds once it is set.
    std::optional<TraceAnswer> waitForAnswer(int timeoutMs, const QByteArray& payload,
                                             const std::atomic<bool>* stop = nullptr);

    void close();

private:
    int m_fd = -1;
};
