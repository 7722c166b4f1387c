// The bound on one connection attempt of a Qt Network reply sent to one of
// a name's looked-up addresses (HostAddresses), while more addresses are
// left: an address that stays silent (its packets dropped) never ends the
// attempt by itself, and would hold the request until its own time-out
// with the next address never tried. When the reply shows no sign of a
// connection (its request sent, its handshake done, an answer's head,
// bytes of a body) within AddressConnector::AttemptTimeoutMs, expired is
// called with it: the caller drops the reply and sends the request to the
// next address, as after a refusal.
//
// A client holds one and calls watch() for each reply it sends while
// HostAddresses::hasNext(), and stop() when it drops a reply otherwise
// (the bound also ends once the reply is gone or finished). Runs on the
// reply's thread.
#pragma once

#include "platform/net/http/AddressConnector.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

class QNetworkReply;

class ReplyAttemptBound {
public:
    using Expired = std::function<void(QNetworkReply* reply)>;

    ReplyAttemptBound();
    ~ReplyAttemptBound();
    ReplyAttemptBound(const ReplyAttemptBound&) = delete;
    ReplyAttemptBound& operator=(const ReplyAttemptBound&) = delete;

    // Bounds reply's attempt (a previous one's bound ends); 0 or less: none.
    void watch(QNetworkReply* reply, Expired expired, int timeoutMs = AddressConnector::AttemptTimeoutMs);
    void stop();
    bool isActive() const { return m_timer.isActive(); }

private:
    void disconnectReply();

    QTimer m_timer;
    QPointer<QNetworkReply> m_reply;
    Expired m_expired;
    std::vector<QMetaObject::Connection> m_connections;
};
