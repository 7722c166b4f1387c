#include "platform/net/http/ReplyAttemptBound.h"

#include <QNetworkReply>

ReplyAttemptBound::ReplyAttemptBound()
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
        QNetworkReply* reply = m_reply;
        const Expired expired = m_expired;
        disconnectReply();
        m_reply = nullptr;
        m_expired = nullptr;
        if (reply && !reply->isFinished() && expired)
            expired(reply);
    });
}

ReplyAttemptBound::~ReplyAttemptBound()
{
    stop();
}

void ReplyAttemptBound::watch(QNetworkReply* reply, Expired expired, int timeoutMs)
{
    stop();
    if (!reply || timeoutMs <= 0)
        return;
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
                                                 if (sent > 0)
                                                     stop();
                                             }));
    m_timer.start(timeoutMs);
}

void ReplyAttemptBound::stop()
{
    m_timer.stop();
    disconnectReply();
    m_reply = nullptr;
    m_expired = nullptr;
}

void ReplyAttemptBound::disconnectReply()
{
    for (const QMetaObject::Connection& connection : m_connections)
        QObject::disconnect(connection);
    m_connections.clear();
}
