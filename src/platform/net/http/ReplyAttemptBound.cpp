/*
 * Arms a single-shot timer for one reply and gives up on the attempt only if neither the reply's
 * signals nor the kernel's socket list shows a connection. beforeSend() stores a snapshot of the
 * open sockets, which the next watch() takes over. From then on the first sign of life calls
 * stop(), while a time-out makes one last check through replyConnected() before the callback runs.
 */
#include "platform/net/http/ReplyAttemptBound.h"

#include <QNetworkReply>
#include <QUrl>

ReplyAttemptBound::ReplyAttemptBound()
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
        QNetworkReply* reply = m_reply;
        const Expired expired = m_expired;
        // Asked before the state is cleared, because replyConnected() compares against
        // m_watchedBefore.
        const bool connected = reply && replyConnected(reply);
        // The state is emptied before the callback runs, from local copies, so that expired may
        // call watch() for the next address without its new bound being wiped here.
        disconnectReply();
        m_reply = nullptr;
        m_expired = nullptr;
        m_watchedBefore.clear();
        // An address that took the connection keeps it, whatever its
        // handshake or its answer takes.
        if (reply && !reply->isFinished() && !connected && expired)
            expired(reply);
    });
}

ReplyAttemptBound::~ReplyAttemptBound()
{
    stop();
}

void ReplyAttemptBound::beforeSend()
{
    m_before = ProcessSockets::inodes();
}

void ReplyAttemptBound::watch(QNetworkReply* reply, Expired expired, int timeoutMs)
{
    // Taken before any early return, so one snapshot serves one watch() at most. A moved-from
    // optional still holds a value, hence the reset().
    std::optional<ProcessSockets::Inodes> before = std::move(m_before);
    m_before.reset();
    stop();
    if (!reply || timeoutMs <= 0)
        return;
    m_watchedBefore = before ? std::move(*before) : ProcessSockets::inodes();
    m_reply = reply;
    m_expired = std::move(expired);
    // Any of these says that the address took the connection.
    const auto connected = [this] { stop(); };
    m_connections.push_back(QObject::connect(reply, &QNetworkReply::requestSent, &m_timer, connected));
    m_connections.push_back(QObject::connect(reply, &QNetworkReply::encrypted, &m_timer, connected));
    m_connections.push_back(QObject::connect(reply, &QNetworkReply::metaDataChanged, &m_timer, connected));
    m_connections.push_back(QObject::connect(reply, &QNetworkReply::readyRead, &m_timer, connected));
    m_connections.push_back(QObject::connect(reply, &QNetworkReply::finished, &m_timer, connected));
    m_connections.push_back(QObject::connect(reply, &QNetworkReply::uploadProgress, &m_timer,
                                             [this](qint64 sent, qint64) {
                                                 // Progress with 0 bytes sent proves no connection,
                                                 // so it leaves the timer running.
                                                 if (sent > 0)
                                                     stop();
                                             }));
    m_timer.start(timeoutMs);
}

// Leaves m_before alone: a snapshot already taken for the next watch() outlasts the end of the
// current bound.
void ReplyAttemptBound::stop()
{
    m_timer.stop();
    disconnectReply();
    m_reply = nullptr;
    m_expired = nullptr;
    m_watchedBefore.clear();
}

void ReplyAttemptBound::disconnectReply()
{
    for (const QMetaObject::Connection& connection : m_connections)
        QObject::disconnect(connection);
    m_connections.clear();
}

bool ReplyAttemptBound::replyConnected(QNetworkReply* reply) const
{
    // The reply was sent to an address (HostLookup::requestToAddress), at
    // its url's port or the scheme's.
    const QUrl url = reply->url();
    const QHostAddress address(url.host());
    // A host that is a name rather than a literal address cannot be compared with a peer, so it
    // counts as not connected.
    if (address.isNull())
        return false;
    // An https url without a port gives 443, one with :8443 gives 8443.
    const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    return ProcessSockets::hasConnectedSince(m_watchedBefore, address, port);
}
