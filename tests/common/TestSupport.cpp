/*
 * Gives tests their surroundings: paths, hooks run around tests, screenshots, bounded child
 * processes and a server on loopback ports. Paths to sources and built programs are fixed by build
 * macros, while the home folder is read from the environment on every call. The hook lists are
 * shared by the whole process and run in order of registration. Starting the server ties several
 * helpers together: it picks ports, launches the child, polls until it accepts a connection, and
 * tears it down between attempts.
 */
#include "TestSupport.h"

#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QElapsedTimer>
#include <QDateTime>
#include <QStandardPaths>
#include <unistd.h>

namespace plenvix::test {

QString homeDir()
{
    // Read anew on each call and not cached, so a changed variable takes effect at once; unset
    // gives an empty string.
    return qEnvironmentVariable("PLENVIX_HOME");
}

namespace {
std::vector<void (*)()>& freshHomeHooks()
{
    // A static inside the function is built on first use, so a hook can be registered from another
    // file's static initialiser whatever the initialisation order.
    static std::vector<void (*)()> hooks;
    return hooks;
}
} // namespace

void addFreshHomeHook(void (*hook)())
{
    freshHomeHooks().push_back(hook);
}

void runFreshHomeHooks()
{
    // A hook must not register another one from here: push_back may reallocate the vector under
    // this loop.
    for (auto hook : freshHomeHooks())
        hook();
}

namespace {
std::vector<void (*)()>& testEndHooks()
{
    static std::vector<void (*)()> hooks;
    return hooks;
}
} // namespace

void addTestEndHook(void (*hook)())
{
    testEndHooks().push_back(hook);
}

void runTestEndHooks()
{
    for (auto hook : testEndHooks())
        hook();
}

QString sourcePath(const QString& relative)
{
    return QStringLiteral(PLENVIX_SOURCE_DIR "/") + relative;
}

QString binaryPath(const QString& relative)
{
    return QStringLiteral(PLENVIX_BINARY_DIR "/") + relative;
}

QString testServerExecutable()
{
    return QStringLiteral(PLENVIX_TESTSERVER_EXE);
}

QString icmpEchoExecutable()
{
    return QStringLiteral(PLENVIX_ICMPECHO_EXE);
}

QString icmpHelperExecutable()
{
    return QStringLiteral(PLENVIX_ICMP_HELPER_EXE);
}

QString appExecutable()
{
    return QStringLiteral(PLENVIX_APP_EXE);
}

QString crashChildExecutable()
{
    return QStringLiteral(PLENVIX_CRASH_CHILD_EXE);
}

QString registrationChildExecutable()
{
    return QStringLiteral(PLENVIX_REGISTRATION_CHILD_EXE);
}

QString lazyLoadChildExecutable()
{
    return QStringLiteral(PLENVIX_LAZYLOAD_CHILD_EXE);
}

QString shortWindowChildExecutable()
{
    return QStringLiteral(PLENVIX_SHORTWINDOW_CHILD_EXE);
}

QString endingChildExecutable()
{
    return QStringLiteral(PLENVIX_ENDING_CHILD_EXE);
}

QString startChildExecutable()
{
    return QStringLiteral(PLENVIX_START_CHILD_EXE);
}

QString saveScreenshot(QWidget* widget, const QString& name)
{
    if (!widget)
        return QString();
    const qreal scale = 2.0;
    QImage image(widget->size() * scale, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter keeps working in widget coordinates: a 100x50 widget fills a
    // 200x100 pixel image.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    widget->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter.end();
    const QString path = binaryPath(QStringLiteral("screenshots/%1.png").arg(name));
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, "PNG") ? path : QString();
}

quint16 freeLoopbackPort()
{
    QTcpServer server;
    // Port 0 lets the system choose. The port is released again before returning, so another
    // process can take it before the caller binds it.
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

int runCommand(const QString& program, const QStringList& args, int timeoutMs, QByteArray* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return -1;
    }
    // Output is handed over even after a crash, which still returns -1; on a time-out or failed
    // start *output stays untouched.
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool canUseNetworkNamespaces(QString* why)
{
    auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (geteuid() != 0)
        return fail(QStringLiteral("network namespaces need root"));
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
        return fail(QStringLiteral("iproute2 (ip) is not installed"));
    // The process id keeps test programs running at the same time from colliding on the name.
    // Creating a namespace for real catches machines that refuse it even to root.
    const QString name = QStringLiteral("plxprobe%1").arg(getpid());
    if (runCommand(QStringLiteral("ip"), {"netns", "add", name}, 10000) != 0)
        return fail(QStringLiteral("this machine does not allow creating network namespaces"));
    runCommand(QStringLiteral("ip"), {"netns", "del", name}, 10000);
    return true;
}

TestServerProcess::TestServerProcess() = default;

TestServerProcess::~TestServerProcess()
{
    stop();
}

bool TestServerProcess::start(const QStringList& extraArgs)
{
    stop();
    m_dataDir = homeDir() + QStringLiteral("/testserver-%1").arg(QDateTime::currentMSecsSinceEpoch());
    QDir().mkpath(m_dataDir);
    // Each attempt draws new ports, since one may be taken between the draw and the server's bind;
    // an unusable pair also uses up an attempt. A program that cannot be launched ends the search
    // at once, as other ports would not help.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_mainPort = freeLoopbackPort();
        m_complaintPort = freeLoopbackPort();
        if (m_mainPort == 0 || m_complaintPort == 0 || m_mainPort == m_complaintPort)
            continue;
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        QStringList args{"--address", "127.0.0.1",
                         "--port", QString::number(m_mainPort),
                         "--complaint-port", QString::number(m_complaintPort),
                         "--data", m_dataDir};
        args += extraArgs;
        m_process->start(QStringLiteral(PLENVIX_TESTSERVER_EXE), args);
        if (!m_process->waitForStarted(5000))
            return false;
        // Ready when the main port accepts a connection.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000 && m_process->state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_mainPort);
            if (probe.waitForConnected(200))
                return true;
            QThread::msleep(50);
        }
        // Reached when no connection succeeded; the child must go before the next attempt replaces
        // m_process.
        stop();
    }
    return false;
}

void stopChildProcess(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
    // Emptying the caller's pointer makes a repeated call harmless, as when stop() is followed by
    // the destructor.
    process.reset();
}

void TestServerProcess::stop()
{
    stopChildProcess(m_process);
}

QString TestServerProcess::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_mainPort);
}

QString TestServerProcess::busiMsgUrl() const
{
    return baseUrl() + QStringLiteral("/hmu");
}

QByteArray TestServerProcess::output() const
{
    // Reading drains the buffer, so each call returns only what arrived since the last one, and
    // nothing after stop().
    return m_process ? m_process->readAll() : QByteArray();
}

} // namespace plenvix::test
