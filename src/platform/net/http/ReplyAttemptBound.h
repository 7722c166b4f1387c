// The bound on one connection attempt of a Qt Network reply sent to one of
// a name's looked-up addresses (HostAddresses), while more addresses are
// left: an address that stays silent (its packets dropped) never ends the
// attempt by itself, and would hold the request until its own time-out
// with the next address never tried. The bound covers the TCP connect
// only: when the reply shows no sign of a connection (its request sent,
// its handshake done, an answer's head, bytes of a body) within
// AddressConnector::AttemptTimeoutMs, and this process holds no socket
// opened for it that is connected to the reply's address and port (read
// from the kernel: ProcessSockets), expired is called with it: the caller
// drops the reply and sends the request to the next address, as after a
// refusal. An address that took the TCP connection is never dropped by the
// bound, however long its TLS handshake or its answer takes; the request's
// own time limit still applies to it.
//
// A client holds one and, while HostAddresses::hasNext(), calls
// beforeSend() just before it sends a request (the sockets open then are
// none of the reply's: the Qt client opens its socket on a thread of its
// own, perhaps before the reply is handed back) and watch() with the
// reply; stop() when it drops a reply otherwise (the bound also ends once
// the reply is gone or finished). Runs on the reply's thread.
#pragma once

#include "platform/net/http/AddressConnector.h"
#include "platform/net/http/ProcessSockets.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

class QNetworkReply;

class ReplyAttemptBound {
public:
    using Expired = std::function<void(QNetworkReply* reply)>;

    ReplyAttemptBound();
    ~ReplyAttemptBound();
    ReplyAttemptBound(const ReplyAttemptBound&) = delete;
    ReplyAttemptBound& operator=(const ReplyAttemptBound&) = delete;

    // Notes the sockets open now, before the request to watch is sent.
    void beforeSend();
    // Bounds reply's attempt (a previous one's bound ends); 0 or less: none.
    // Without beforeSend(), the sockets open now are taken as those before.
    void watch(QNetworkReply* reply, Expired expired, int timeoutMs = AddressConnector::AttemptTimeoutMs);
    void stop();
    bool isActive() const { return m_timer.isActive(); }

private:
    void disconnectReply();
    // Whether the reply's TCP connection is made (a socket opened since
    // beforeSend(), connected to the reply's address and port).
    bool replyConnected(QNetworkReply* reply) const;

    QTimer m_timer;
    QPointer<QNetworkReply> m_reply;
    Expired m_expired;
    std::vector<QMetaObject::Connection> m_connections;
    std::optional<ProcessSockets::Inodes> m_before; // from beforeSend(), for the next watch()
    ProcessSockets::Inodes m_watchedBefore;         // the watched reply's
};
