#include "platform/ui/ScreenSaverInhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

const QString ScreenSaverInhibitor::ServiceName = QStringLiteral("org.freedesktop.ScreenSaver");

namespace {
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
constexpr int kCallTimeoutMs = 5000;
} // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QObject* parent)
    : QObject(parent)
    , m_connection(QString())
{
}

ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    if (m_cookie != 0 && m_connection.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(ServiceName, kPath, ServiceName, QStringLiteral("UnInhibit"));
        call << m_cookie;
        m_connection.send(call);
    }
}

void ScreenSaverInhibitor::setConnection(const QDBusConnection& connection)
{
    m_connection = connection;
    m_haveConnection = true;
}

void ScreenSaverInhibitor::setInhibited(bool inhibited)
{
    if (m_requested == inhibited)
        return;
    m_requested = inhibited;
    if (inhibited)
        inhibit();
    else
        release();
}

void ScreenSaverInhibitor::inhibit()
{
    if (m_pending || m_cookie != 0)
        return;
    // The session bus is joined on the first inhibit, not at start-up.
    if (!m_haveConnection) {
        m_connection = QDBusConnection::sessionBus();
        m_haveConnection = true;
    }
    if (!m_connection.isConnected())
        return;
    // Whether the service is on the bus is asked without waiting for the
    // answer: a bus that is slow to answer never holds the interface up.
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << ServiceName;
    m_pending = true;
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(ask, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<bool> present = *w;
        if (present.isError() || !present.value() || !m_requested) {
            m_pending = false;
            return;
        }
        sendInhibit();
    });
}

void ScreenSaverInhibitor::sendInhibit()
{
    QDBusMessage call = QDBusMessage::createMethodCall(ServiceName, kPath, ServiceName, QStringLiteral("Inhibit"));
    call << QStringLiteral("plenvix") << QStringLiteral("网络测试进行中");
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        m_pending = false;
        QDBusPendingReply<uint> reply = *w;
        if (reply.isError())
            return;
        m_cookie = reply.value();
        if (!m_requested) {
            release();
            return;
        }
        emit inhibitedChanged(true);
    });
}

void ScreenSaverInhibitor::release()
{
    if (m_cookie == 0)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(ServiceName, kPath, ServiceName, QStringLiteral("UnInhibit"));
    call << m_cookie;
    m_cookie = 0;
    if (m_connection.isConnected())
        m_connection.asyncCall(call, kCallTimeoutMs);
    emit inhibitedChanged(false);
}
