// dnsmasq as the name server of a test's own network namespace: on
// 127.0.0.1 port 53 inside, answering its host records from memory at once
// (a caching resolver on loopback answers in well under a millisecond), and
// asking no one else. It is ready once dig gets an answer from it, which
// also warms it up; it is ended by its id with the namespace.
//
//   QString why;
//   ASSERT_TRUE(startDnsmasq(ns->netns(), {"fast.plenvix.test,192.0.2.55"}, &why)) << why;
//
// Header-only.
#pragma once

#include "NetNamespace.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>

namespace plenvix::test {

// The dnsmasq program, or the empty text when it is not installed.
inline QString dnsmasqProgram()
{
    QString found = QStandardPaths::findExecutable(QStringLiteral("dnsmasq"));
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(QStringLiteral("dnsmasq"), {QStringLiteral("/usr/sbin"),
                                                                          QStringLiteral("/sbin")});
    return found;
}

// The first IPv4 name server of the machine's resolver configuration: the
// one the system resolver (getaddrinfo) asks, in any network namespace.
inline QString systemNameServer()
{
    QFile conf(QStringLiteral("/etc/resolv.conf"));
    if (!conf.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : conf.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        QHostAddress address;
        if (words.size() >= 2 && words[0] == "nameserver" && address.setAddress(QString::fromLatin1(words[1]))
            && address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString();
    }
    return {};
}

// Starts dnsmasq inside with these host records ("name,address" each) and
// waits until it answers the first one. It listens on listenAddress (port
// 53), which is added to the namespace's loopback when it is not 127.x
// (so that it can take the address of the machine's own name server, which
// the system resolver asks from inside the namespace too). *started, when
// given, is its process (the namespace owns it; a test may end it sooner).
inline bool startDnsmasq(NetNamespace& ns, const QStringList& hostRecords, QString* why,
                         const QString& listenAddress = QStringLiteral("127.0.0.1"), QProcess** started = nullptr)
{
    const QString program = dnsmasqProgram();
    if (program.isEmpty()) {
        *why = QStringLiteral("dnsmasq is not installed");
        return false;
    }
    if (hostRecords.isEmpty()) {
        *why = QStringLiteral("no host record to answer");
        return false;
    }
    if (!listenAddress.startsWith(QLatin1String("127."))
        && ns.run({QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("add"), listenAddress + QStringLiteral("/32"),
                   QStringLiteral("dev"), QStringLiteral("lo")})
            != 0) {
        *why = QStringLiteral("cannot give the namespace the address %1").arg(listenAddress);
        return false;
    }
    QStringList command{program,
                        QStringLiteral("--keep-in-foreground"),
                        QStringLiteral("--conf-file=/dev/null"),
                        QStringLiteral("--no-resolv"),
                        QStringLiteral("--no-hosts"),
                        QStringLiteral("--no-poll"),
                        QStringLiteral("--listen-address=") + listenAddress,
                        QStringLiteral("--bind-interfaces"),
                        QStringLiteral("--port=53"),
                        QStringLiteral("--user=root"),
                        QStringLiteral("--pid-file"),
                        QStringLiteral("--log-facility=/dev/null")};
    for (const QString& record : hostRecords)
        command << QStringLiteral("--host-record=") + record;
    QProcess* process = ns.start(command, why);
    if (!process)
        return false;
    if (started)
        *started = process;

    const QString name = hostRecords.first().section(QLatin1Char(','), 0, 0);
    const QString address = hostRecords.first().section(QLatin1Char(','), -1);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        if (process->state() != QProcess::Running) {
            *why = QStringLiteral("dnsmasq ended at its start");
            return false;
        }
        QByteArray output;
        if (ns.run({QStringLiteral("dig"), QStringLiteral("+tries=1"), QStringLiteral("+time=1"), QStringLiteral("+short"),
                    QStringLiteral("@") + listenAddress, name, QStringLiteral("A")},
                   5000, &output)
                == 0
            && output.trimmed() == address.toLatin1())
            return true;
        QThread::msleep(50);
    }
    *why = QStringLiteral("dnsmasq did not answer %1 within 10 s").arg(name);
    return false;
}

} // namespace plenvix::test
