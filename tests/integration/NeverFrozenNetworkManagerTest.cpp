// The window's thread asks NetworkManager what network the device is on
// (the main screen, the network-type label, the reachability monitor): a
// NetworkManager that answers each call only after a second must not hold
// the window, and its answers still reach the window a little later.

#include "LoopStallMeter.h"
#include "PrivateSystemBus.h"
#include "TestSupport.h"

#include "platform/net/system/NetworkManagerInfo.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <memory>

using plenvix::test::LoopStallMeter;
using plenvix::test::PrivateSystemBus;

namespace {

// The slow NetworkManager of tests/fixtures/networkmanager on a bus, ended
// by its own process id.
class SlowNetworkManager {
public:
    ~SlowNetworkManager() { stop(); }

    bool start(const QString& address, QString* why)
    {
        const QString code = QStringLiteral("import dbus, dbus.service, gi; from gi.repository import GLib");
        if (plenvix::test::runCommand(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), code}, 20000) != 0) {
            *why = QStringLiteral("/usr/bin/python3 with python3-dbus and python3-gi is missing");
            return false;
        }
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(QStringLiteral("/usr/bin/python3"),
                         {plenvix::test::sourcePath(QStringLiteral("tests/fixtures/networkmanager/slow-networkmanager.py")),
                          QStringLiteral("--address"), address, QStringLiteral("--delay"), QStringLiteral("1")});
        QByteArray out;
        QDeadlineTimer deadline(15000);
        while (!out.contains("READY") && !deadline.hasExpired() && m_process->state() != QProcess::NotRunning) {
            m_process->waitForReadyRead(200);
            out += m_process->readAllStandardOutput();
        }
        if (!out.contains("READY")) {
            *why = QStringLiteral("the slow NetworkManager did not come up");
            return false;
        }
        return true;
    }

    void stop()
    {
        if (!m_process)
            return;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(5000)) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
        }
        m_process.reset();
    }

private:
    std::unique_ptr<QProcess> m_process;
};

} // namespace

TEST(NeverFrozen, NetworkManagerQueriesNeverHoldTheWindow)
{
    PrivateSystemBus bus;
    QString why;
    if (!bus.start(&why))
        GTEST_SKIP() << why.toStdString();
    SlowNetworkManager nm;
    if (!nm.start(bus.address(), &why))
        GTEST_SKIP() << why.toStdString();

    // Every 100 ms for 6 s the window's loop asks what the main screen and
    // its labels ask; the answers must come without holding the loop, and
    // within that time the slow NetworkManager's answer (cellular) arrives.
    LoopStallMeter meter;
    QEventLoop loop;
    QTimer asker;
    asker.setInterval(100);
    int asked = 0;
    NetworkReachability last = NetworkReachability::NotReachable;
    bool onWiFi = false;
    QObject::connect(&asker, &QTimer::timeout, [&] {
        last = NetworkManagerInfo::reachability();
        onWiFi = onWiFi || NetworkManagerInfo::currentWiFi().connected;
        NetworkManagerInfo::isNetworkManagerRunning();
        if (++asked >= 60)
            loop.quit();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(60000);
    meter.start();
    asker.start();
    loop.exec();
    meter.pause();

    EXPECT_EQ(asked, 60);
    EXPECT_LT(meter.longestMs(), 100) << "the window's thread stood still for " << meter.longestMs() << " ms ("
                                      << meter.longestRawMs() << " ms on the clock) at " << meter.longestEndedAt()
                                      << " ms";
    EXPECT_EQ(last, NetworkReachability::ReachableViaWWAN) << "the slow NetworkManager's answer never arrived";
    EXPECT_FALSE(onWiFi);
}
