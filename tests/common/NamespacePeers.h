// Name-lookup and page peers inside a test's own network namespace: the DNS
// stand-in (scripts/peers/dns_standin.py) named by the namespace's
// resolv.conf, and the page server (scripts/peers/http_pages.py), both on
// the namespace's loopback. The test thread then enters the namespace, so
// the probes' sockets, and the resolver configuration they read, are the
// namespace's: no query ever reaches the machine's own name server.
//
//   PeerNamespace ns("dns");
//   ASSERT_TRUE(ns.create({"127.0.0.1"}, &why)) << why;   // resolv.conf
//   ASSERT_TRUE(ns.startDns({"--delay-ms", "5"}, &why)) << why;
//   ASSERT_TRUE(ns.enter(&why)) << why;                    // this thread inside
//   ... NQDNSResolve().dnsResolveStart("a.plenvix.test") ...
#pragma once

#include "NetNamespace.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace plenvix::test {

class PeerNamespace {
public:
    explicit PeerNamespace(const QString& tag);
    ~PeerNamespace();

    // Makes the namespace and writes its resolv.conf with these servers (no
    // "nameserver" line at all for an empty list).
    bool create(const QStringList& nameServers, QString* why);
    // Rewrites the resolv.conf.
    bool setNameServers(const QStringList& nameServers, QString* why);
    // The DNS stand-in with these options, logging every query it gets.
    bool startDns(const QStringList& options, QString* why);
    // The page server on 127.0.0.1 inside, on a free port or the one given;
    // pageUrl() gives its addresses.
    bool startPages(QString* why, quint16 port = 0);
    // Moves the calling thread in, until leave() or destruction.
    bool enter(QString* why);
    void leave();

    NetNamespace& netns() { return *m_ns; }
    QString name() const { return m_ns->name(); }
    QString pageUrl(const QString& path) const;
    // The names the DNS stand-in was asked for, and the query datagrams, in order.
    QStringList queriedNames() const;
    QList<QByteArray> queries() const;
    // Whether ::1 works inside (IPv6 not disabled).
    bool hasIPv6Loopback();

private:
    QProcess* startScript(const QString& script, const QStringList& options, QString* readyText, QString* why);

    std::unique_ptr<NetNamespace> m_ns;
    std::unique_ptr<NetNamespace::Entered> m_inside;
    QString m_dnsLog;
    quint16 m_pagePort = 0;
    int m_started = 0;
};

// The skip reason when namespaces cannot be made here, else empty.
QString peerNamespaceUnavailable();

} // namespace plenvix::test
