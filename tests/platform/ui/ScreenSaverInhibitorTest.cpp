/*
 * Runs the inhibitor against a throwaway D-Bus daemon, so the real desktop session takes no part.
 * One inhibitor asks while no service owns the name and must end up not inhibited; a second asks
 * once the fake is registered and must get a cookie and return it. Client and service use separate
 * named connections to the same daemon, and the fake logs its calls as strings for the test to
 * compare.
 */
#include "WaitFor.h"

#include "platform/ui/ScreenSaverInhibitor.h"

#include <gtest/gtest.h>

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>

using plenvix::test::waitFor;

namespace {

// The desktop's screen-saver service, on a private bus.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList calls;
public slots:
    uint Inhibit(const QString& application, const QString& reason)
    {
        calls << "Inhibit " + application + " " + reason;
        // A fixed cookie, so the release can be checked by value: the log must later read
        // "UnInhibit 42".
        return 42;
    }
    void UnInhibit(uint cookie) { calls << QStringLiteral("UnInhibit %1").arg(cookie); }
};

struct PrivateBus {
    // Leaves address empty when the daemon is missing, does not start or prints nothing within
    // five seconds; the test takes an empty address as its cue to skip.
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty())
            return;
        process.start(daemon, {"--session", "--nofork", "--print-address"});
        if (!process.waitForStarted(5000) || !process.waitForReadyRead(5000))
            return;
        address = QString::fromUtf8(process.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // Connections are dropped by name before the daemon stops; the names must match those the
        // test passes to connectToBus.
        QDBusConnection::disconnectFromBus("inhibitor-test-service");
        QDBusConnection::disconnectFromBus("inhibitor-test-client");
        process.terminate();
        process.waitForFinished(3000);
    }
    QProcess process;
    QString address;
};

} // namespace

// Switching the idle timer off inhibits the screen saver with a cookie,
// switching it on hands the cookie back; without the service nothing happens.
TEST(ScreenSaverInhibitor, InhibitAndReleaseOnAPrivateBus)
{
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not available to start a private bus";
    QDBusConnection client = QDBusConnection::connectToBus(bus.address, "inhibitor-test-client");
    ASSERT_TRUE(client.isConnected());

    ScreenSaverInhibitor absent;
    absent.setConnection(client);
    absent.setInhibited(true);
    EXPECT_TRUE(absent.isRequested());
    // Waiting for the pending call matters: before the reply, isInhibited() could be false merely
    // because nothing had been answered yet.
    ASSERT_TRUE(waitFor([&] { return !absent.isPending(); }));
    EXPECT_FALSE(absent.isInhibited()) << "no screen-saver service on this bus";

    QDBusConnection service = QDBusConnection::connectToBus(bus.address, "inhibitor-test-service");
    FakeScreenSaver saver;
    // The object goes up before the name is claimed, so a caller that finds the name also finds
    // the object.
    ASSERT_TRUE(service.registerObject("/org/freedesktop/ScreenSaver", &saver, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(ScreenSaverInhibitor::ServiceName));

    ScreenSaverInhibitor inhibitor;
    inhibitor.setConnection(client);
    inhibitor.setInhibited(true);
    ASSERT_TRUE(waitFor([&] { return inhibitor.isInhibited(); }));
    EXPECT_EQ(saver.calls, QStringList{"Inhibit plenvix 网络测试进行中"});
    inhibitor.setInhibited(false);
    EXPECT_FALSE(inhibitor.isInhibited());
    // The inhibitor reports its release at once, but the call still has to travel over the bus,
    // hence the wait for a second log entry.
    ASSERT_TRUE(waitFor([&] { return saver.calls.size() == 2; }));
    EXPECT_EQ(saver.calls[1], "UnInhibit 42");
}

#include "ScreenSaverInhibitorTest.moc"
