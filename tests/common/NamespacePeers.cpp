#include "NamespacePeers.h"

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace plenvix::test {

QString peerNamespaceUnavailable()
{
    QString why;
    if (!canUseNetworkNamespaces(&why))
        return why;
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        return QStringLiteral("/usr/bin/python3 is not installed");
    return {};
}

PeerNamespace::PeerNamespace(const QString& tag) : m_ns(std::make_unique<NetNamespace>(tag)) {}

PeerNamespace::~PeerNamespace()
{
    leave();
    m_ns.reset();
}

bool PeerNamespace::create(const QStringList& nameServers, QString* why)
{
    return m_ns->create(why) && setNameServers(nameServers, why);
}

bool PeerNamespace::setNameServers(const QStringList& nameServers, QString* why)
{
    return m_ns->setResolvConf(nameServers, why);
}

QProcess* PeerNamespace::startScript(const QString& script, const QStringList& options, QString* readyText,
                                     QString* why)
{
    return m_ns->startPeerScript(script, options, readyText, why);
}

bool PeerNamespace::startDns(const QStringList& options, QString* why)
{
    m_dnsLog = homeDir() + QStringLiteral("/dns-%1-%2.log").arg(m_ns->name()).arg(m_started++);
    QFile::remove(m_dnsLog);
    return startScript(QStringLiteral("dns_standin.py"), QStringList{QStringLiteral("--log"), m_dnsLog} + options,
                       nullptr, why);
}

bool PeerNamespace::startPages(QString* why, quint16 fixedPort)
{
    QString port;
    if (!startScript(QStringLiteral("http_pages.py"), {QStringLiteral("--port"), QString::number(fixedPort)}, &port,
                     why))
        return false;
    m_pagePort = quint16(port.toUInt());
    return m_pagePort != 0;
}

bool PeerNamespace::enter(QString* why)
{
    if (m_inside)
        return true;
    m_inside = m_ns->enter(why);
    return bool(m_inside);
}

void PeerNamespace::leave()
{
    m_inside.reset();
}

QString PeerNamespace::pageUrl(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_pagePort).arg(path);
}

QList<QByteArray> PeerNamespace::queries() const
{
    QList<QByteArray> out;
    QFile f(m_dnsLog);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty())
            out.append(QByteArray::fromHex(line.mid(line.indexOf(' ') + 1)));
    return out;
}

QStringList PeerNamespace::queriedNames() const
{
    QStringList out;
    QFile f(m_dnsLog);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty())
            out.append(QString::fromLatin1(line.left(line.indexOf(' '))));
    return out;
}

bool PeerNamespace::hasIPv6Loopback()
{
    QByteArray out;
    return m_ns->run({QStringLiteral("ip"), QStringLiteral("-6"), QStringLiteral("addr"), QStringLiteral("show"),
                      QStringLiteral("dev"), QStringLiteral("lo")},
                     10000, &out)
        == 0
        && out.contains("::1");
}

} // namespace plenvix::test
