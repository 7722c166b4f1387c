// A test's own network namespace whose name server is the DNS stand-in at
// the address of the machine's name server, so that the system resolver's
// queries from inside reach the stand-in (and nothing leaves the namespace),
// and addresses inside that drop every packet.
//
// In a fixture's SetUp:
//     QString resolver;
//     openResolverNamespace(ns, QStringLiteral("tag"), {"192.0.2.21", "192.0.2.22"}, &resolver);
//     if (!ns)
//         return;
//     ASSERT_NO_FATAL_FAILURE(dropEverythingTo(*ns, {"192.0.2.21"}));
//     ASSERT_NO_FATAL_FAILURE(startDnsStandIn(*ns, resolver));
//
// A step that fails fails the test fatally. Header-only: only test
// executables that use gtest include it.
#pragma once

#include "DnsmasqInNamespace.h"
#include "NamespacePeers.h"
#include "NetNamespace.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <memory>

namespace plenvix::test {

// Makes `ns` and gives its loopback these addresses and the machine's name
// server's (*resolver); a 127.x name server is on the loopback already.
// Skips the test where namespaces cannot be made here or the machine names
// no IPv4 name server. Leaves `ns` empty when the test was skipped or a step
// failed.
inline void openResolverNamespace(std::unique_ptr<NetNamespace>& ns, const QString& tag, const QStringList& local,
                                  QString* resolver)
{
    ns.reset();
    QString why = peerNamespaceUnavailable();
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    *resolver = systemNameServer();
    if (resolver->isEmpty())
        GTEST_SKIP() << "/etc/resolv.conf names no IPv4 name server";
    auto made = std::make_unique<NetNamespace>(tag);
    ASSERT_TRUE(made->create(&why)) << why.toStdString();
    QStringList addresses = local;
    if (!resolver->startsWith(QLatin1String("127.")))
        addresses << *resolver;
    for (const QString& address : addresses)
        ASSERT_EQ(made->run({"ip", "addr", "add", address + QStringLiteral("/32"), "dev", "lo"}), 0)
            << address.toStdString();
    ns = std::move(made);
}

// Whatever reaches these addresses inside `ns` is dropped: a connect is
// never answered, not even refused.
inline void dropEverythingTo(NetNamespace& ns, const QStringList& silent)
{
    const QString set = silent.size() == 1 ? silent.first()
                                           : QStringLiteral("{ ") + silent.join(QStringLiteral(", ")) + QStringLiteral(" }");
    QString why;
    ASSERT_TRUE(ns.loadNftables(QStringLiteral("table ip plenvix_silent {\n"
                                               "  chain in {\n"
                                               "    type filter hook input priority 0; policy accept;\n"
                                               "    ip daddr %1 drop\n"
                                               "  }\n"
                                               "}\n")
                                    .arg(set),
                                &why))
        << why.toStdString();
}

// Lifts what dropEverythingTo() set: every address answers again.
inline void stopDropping(NetNamespace& ns)
{
    ASSERT_EQ(ns.run({"nft", "delete", "table", "ip", "plenvix_silent"}), 0);
}

// The DNS stand-in inside `ns`, listening at `resolver`; `options` are added
// to its command line.
inline void startDnsStandIn(NetNamespace& ns, const QString& resolver, const QStringList& options = {})
{
    QString why;
    ASSERT_TRUE(ns.startPeerScript(QStringLiteral("dns_standin.py"), QStringList{"--listen", resolver} + options,
                                   nullptr, &why))
        << why.toStdString();
}

} // namespace plenvix::test
