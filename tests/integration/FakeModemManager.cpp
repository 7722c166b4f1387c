#include "FakeModemManager.h"

#include "TestSupport.h"

#include "platform/dbus/SystemBus.h"

#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFileInfo>

namespace plenvix::test {

namespace {
const QString kService = QStringLiteral("org.freedesktop.ModemManager1");
const QString kRoot = QStringLiteral("/org/freedesktop/ModemManager1");
const QString kControl = QStringLiteral("org.plenvix.FakeModemManager");
} // namespace

FakeModemManager::~FakeModemManager()
{
    stop();
}

bool FakeModemManager::available(QString* why)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/python3"))) {
        if (why)
            *why = QStringLiteral("/usr/bin/python3 is missing");
        return false;
    }
    // Running the imports is the check itself: a missing module makes the interpreter exit with a
    // non-zero code. The interpreter path is the one the start uses.
    const QString code = QStringLiteral("import dbus, dbus.service, gi; from gi.repository import GLib");
    if (runCommand(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), code}, 20000) != 0) {
        if (why)
            *why = QStringLiteral("python3-dbus or python3-gi is missing");
        return false;
    }
    return true;
}

QString FakeModemManager::fixture(const QString& name)
{
    return sourcePath(QStringLiteral("tests/fixtures/modemmanager/") + name + QStringLiteral(".json"));
}

bool FakeModemManager::start(const QString& busAddress, const QString& fixtureName, QString* why)
{
    // A repeated start replaces the child of the one before.
    stop();
    m_busAddress = busAddress;
    m_process = std::make_unique<QProcess>();
    // The child's error output goes straight to the test's own, so the buffer searched for READY
    // holds standard output only.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral("/usr/bin/python3"),
                     {sourcePath(QStringLiteral("scripts/peers/fake-modemmanager.py")), QStringLiteral("--fixture"),
                      fixture(fixtureName), QStringLiteral("--address"), busAddress});
    if (!m_process->waitForStarted(5000)) {
        if (why)
            *why = QStringLiteral("cannot start the fake ModemManager");
        return false;
    }
    QByteArray out;
    QDeadlineTimer deadline(15000);
    // Output is gathered because READY may arrive split, such as "REA" then "DY". Waiting in
    // slices of 200 ms lets the loop notice a child that has exited before the 15 seconds are
    // over.
    while (!out.contains("READY") && !deadline.hasExpired() && m_process->state() == QProcess::Running) {
        m_process->waitForReadyRead(200);
        out += m_process->readAllStandardOutput();
    }
    if (!out.contains("READY")) {
        if (why)
            *why = QStringLiteral("the fake ModemManager did not come up");
        stop();
        return false;
    }
    return true;
}

void FakeModemManager::stop()
{
    if (!m_process)
        return;
    // A child that ignores the first request for 5 seconds is killed, so this can block for about
    // 10 seconds. One that never started or has already exited is just dropped.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate(); // SIGTERM to this child's own pid
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

QStringList FakeModemManager::callLog() const
{
    const QDBusMessage reply = SystemBus::call(SystemBus::connectionTo(m_busAddress), kService, kRoot, kControl,
                                               QStringLiteral("CallLog"));
    // A reply without arguments gives an empty list, as value(0) falls back to an empty variant.
    return reply.arguments().value(0).toStringList();
}

bool FakeModemManager::removeModem() const
{
    const QDBusMessage reply = SystemBus::call(SystemBus::connectionTo(m_busAddress), kService, kRoot, kControl,
                                               QStringLiteral("RemoveModem"));
    // An error reply, or none at all, has another type and gives false.
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool FakeModemManager::loadFixture(const QString& fixtureName) const
{
    // The fixture's full path is sent, built from the short name just as at the start.
    const QDBusMessage reply = SystemBus::call(SystemBus::connectionTo(m_busAddress), kService, kRoot, kControl,
                                               QStringLiteral("LoadFixture"), {fixture(fixtureName)});
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace plenvix::test
