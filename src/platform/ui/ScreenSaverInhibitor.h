// Keeps the desktop's screen saver and screen lock away while the
// application wants it: org.freedesktop.ScreenSaver.Inhibit on the session
// bus, UnInhibit with the returned cookie when released. Where no session
// bus or no such service is present nothing happens. The calls are
// asynchronous with a time-out; a cookie that arrives after a release is
// handed back at once. The desktop also drops the inhibit when the process
// ends.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class ScreenSaverInhibitor : public QObject {
    Q_OBJECT
public:
    explicit ScreenSaverInhibitor(QObject* parent = nullptr);
    ~ScreenSaverInhibitor() override;

    void setInhibited(bool inhibited);
    bool isRequested() const { return m_requested; }
    // True while the desktop holds our inhibit (a cookie was returned).
    bool isInhibited() const { return m_cookie != 0; }
    // True while a request to the bus is unanswered.
    bool isPending() const { return m_pending; }

    // Which bus to use (tests give a private one); the session bus
    // otherwise, joined on the first inhibit.
    void setConnection(const QDBusConnection& connection);

    static const QString ServiceName; // "org.freedesktop.ScreenSaver"

signals:
    void inhibitedChanged(bool inhibited);

private:
    void inhibit();
    void sendInhibit();
    void release();

    QDBusConnection m_connection;
    bool m_haveConnection = false;
    bool m_requested = false;
    bool m_pending = false;
    uint m_cookie = 0;
};
