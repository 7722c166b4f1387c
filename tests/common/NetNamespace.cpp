#include "NetNamespace.h"

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace plenvix::test {

namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

NetNamespace::NetNamespace(const QString& tag)
    : m_name(QStringLiteral("plx-%1-%2").arg(getpid()).arg(tag))
{
}

NetNamespace::~NetNamespace()
{
    destroy();
}

QString NetNamespace::script()
{
    return sourcePath(QStringLiteral("scripts/peers/netns.sh"));
}

bool NetNamespace::call(const QStringList& args, QString* error, QByteArray* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Slots and sweeping count on the owner being this test process.
    env.insert(QStringLiteral("PLENVIX_NETNS_OWNER"), QString::number(getpid()));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("/bin/bash"), QStringList{script()} + args);
    if (!p.waitForStarted(5000)) {
        setError(error, QStringLiteral("cannot run %1").arg(script()));
        return false;
    }
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(2000);
        setError(error, QStringLiteral("netns.sh %1 did not finish").arg(args.join(' ')));
        return false;
    }
    const QByteArray out = p.readAllStandardOutput();
    if (output)
        *output = out;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        setError(error, QStringLiteral("netns.sh %1 failed: %2")
                            .arg(args.join(' '), QString::fromLocal8Bit(p.readAllStandardError()).trimmed()));
        return false;
    }
    return true;
}

bool NetNamespace::create(QString* error)
{
    if (m_created)
        return true;
    QString why;
    if (!canUseNetworkNamespaces(&why)) {
        setError(error, why);
        return false;
    }
    call({QStringLiteral("sweep")}, nullptr);
    // A namespace of this name was left by an earlier process with our id.
    if (QFile::exists(QStringLiteral("/run/netns/") + m_name))
        call({QStringLiteral("down"), m_name}, nullptr);
    if (!call({QStringLiteral("up"), m_name}, error))
        return false;
    m_created = true;
    return true;
}

static std::optional<NetNamespace::Link> parseLink(const QByteArray& output, QString* error)
{
    const QStringList f = QString::fromUtf8(output).simplified().split(' ');
    if (f.size() != 5) {
        setError(error, QStringLiteral("unexpected link output: %1").arg(QString::fromUtf8(output)));
        return std::nullopt;
    }
    return NetNamespace::Link{f[0], f[1], f[2], f[3], f[4]};
}

std::optional<NetNamespace::Link> NetNamespace::linkFromHost(QString* error)
{
    QByteArray out;
    if (!call({QStringLiteral("link"), QStringLiteral("host"), m_name}, error, &out))
        return std::nullopt;
    return parseLink(out, error);
}

std::optional<NetNamespace::Link> NetNamespace::linkTo(NetNamespace& other, QString* error)
{
    QByteArray out;
    if (!call({QStringLiteral("link"), m_name, other.name()}, error, &out))
        return std::nullopt;
    return parseLink(out, error);
}

bool NetNamespace::addRoute(const QString& destination, const QString& via, QString* error)
{
    return call({QStringLiteral("route"), m_name, destination, via}, error);
}

bool NetNamespace::addHostRoute(const QString& destination, const QString& via, QString* error)
{
    const int rc = runCommand(QStringLiteral("/bin/bash"),
                              {script(), QStringLiteral("route"), QStringLiteral("host"), destination, via});
    if (rc != 0)
        setError(error, QStringLiteral("cannot add the route to %1 via %2").arg(destination, via));
    return rc == 0;
}

bool NetNamespace::setForwarding(bool on, QString* error)
{
    return call({QStringLiteral("forward"), m_name, on ? QStringLiteral("on") : QStringLiteral("off")}, error);
}

bool NetNamespace::setRate(const QString& interfaceName, const QString& rate, QString* error)
{
    return call({QStringLiteral("rate"), m_name, interfaceName, rate}, error);
}

bool NetNamespace::setEchoIgnoreAll(bool on, QString* error)
{
    return call({QStringLiteral("echo-ignore"), m_name, on ? QStringLiteral("on") : QStringLiteral("off")}, error);
}

bool NetNamespace::setPingGroupRange(int min, int max, QString* error)
{
    return call({QStringLiteral("ping-group"), m_name, QString::number(min), QString::number(max)}, error);
}

bool NetNamespace::loadNftables(const QString& rules, QString* error)
{
    return call({QStringLiteral("nft"), m_name, rules}, error);
}

bool NetNamespace::setResolvConf(const QStringList& nameServers, QString* error)
{
    return call(QStringList{QStringLiteral("resolv"), m_name} + nameServers, error);
}

bool NetNamespace::setHosts(const QStringList& lines, QString* error)
{
    return call(QStringList{QStringLiteral("hosts"), m_name} + lines, error);
}

int NetNamespace::run(const QStringList& command, int timeoutMs, QByteArray* output)
{
    return runCommand(QStringLiteral("ip"), QStringList{"netns", "exec", m_name} + command, timeoutMs, output);
}

QProcess* NetNamespace::start(const QStringList& command, QString* error)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QStringLiteral("ip"), QStringList{"netns", "exec", m_name} + command);
    if (!p->waitForStarted(5000)) {
        setError(error, QStringLiteral("cannot start %1 in %2").arg(command.join(' '), m_name));
        return nullptr;
    }
    m_processes.push_back(std::move(p));
    return m_processes.back().get();
}

QProcess* NetNamespace::startPeerScript(const QString& script, const QStringList& options, QString* readyText,
                                       QString* error)
{
    const QString ready = homeDir() + QStringLiteral("/%1-%2-%3.ready").arg(script, m_name).arg(m_processes.size());
    QFile::remove(ready);
    QProcess* p = start(QStringList{QStringLiteral("/usr/bin/python3"),
                                    sourcePath(QStringLiteral("scripts/peers/") + script),
                                    QStringLiteral("--ready-file"), ready}
                            + options,
                        error);
    if (!p)
        return nullptr;
    QElapsedTimer timer;
    timer.start();
    while (!QFile::exists(ready)) {
        if (p->state() != QProcess::Running || timer.elapsed() > 10000) {
            setError(error, QStringLiteral("%1 did not come up: %2")
                                .arg(script, QString::fromLocal8Bit(p->readAllStandardOutput())));
            return nullptr;
        }
        QThread::msleep(10);
    }
    if (readyText) {
        QFile f(ready);
        f.open(QIODevice::ReadOnly);
        *readyText = QString::fromUtf8(f.readAll()).trimmed();
    }
    return p;
}

QProcess* NetNamespace::startEchoResponder(const QStringList& options, QString* error)
{
    return startPeerScript(QStringLiteral("echo_responder.py"), options, nullptr, error);
}

NetNamespace::Entered::~Entered()
{
    if (m_originalFd >= 0) {
        setns(m_originalFd, CLONE_NEWNET);
        ::close(m_originalFd);
    }
}

std::unique_ptr<NetNamespace::Entered> NetNamespace::enter(QString* error)
{
    const int original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original < 0) {
        setError(error, QStringLiteral("cannot open this thread's network namespace"));
        return nullptr;
    }
    const QByteArray path = QStringLiteral("/run/netns/%1").arg(m_name).toLocal8Bit();
    const int target = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (target < 0 || setns(target, CLONE_NEWNET) != 0) {
        setError(error, QStringLiteral("cannot enter namespace %1").arg(m_name));
        if (target >= 0)
            ::close(target);
        ::close(original);
        return nullptr;
    }
    ::close(target);
    return std::unique_ptr<Entered>(new Entered(original));
}

void NetNamespace::destroy()
{
    for (auto& p : m_processes) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }
    m_processes.clear();
    if (m_created) {
        call({QStringLiteral("down"), m_name}, nullptr);
        m_created = false;
    }
}

} // namespace plenvix::test
