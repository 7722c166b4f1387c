// The system's name-server configuration as the calling thread sees it.
//
// The file is /etc/resolv.conf; a thread that lives in a named network
// namespace (one made with `ip netns`, listed under /run/netns) reads that
// namespace's own copy, /etc/netns/NAME/resolv.conf, when it exists. A
// process started with `ip netns exec` sees the copy in place of
// /etc/resolv.conf anyway; a thread that moved itself into a namespace
// (setns) does not, so the name is looked up the way `ip netns identify`
// does it.
//
// Only "nameserver" lines count, in their order, with a numeric IPv4 or
// IPv6 address (an IPv6 address may carry a "%zone"); anything else is
// skipped, as the C library's resolver does. The file is read afresh on
// every call.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class ResolverConfig {
public:
    static constexpr const char* SystemFile = "/etc/resolv.conf";
    // Bound on the bytes read from the file.
    static constexpr qint64 MaxFileBytes = 1 << 20;

    // The configured name servers of the calling thread, in file order.
    static QStringList nameServers();
    // The first of them, or the empty text when none is configured.
    static QString firstNameServer();

    // The configuration file the calling thread reads.
    static QString configFile();
    // The name of the calling thread's network namespace under /run/netns,
    // or the empty text when it has none there.
    static QString currentNamespaceName();

    // The name servers of a resolv.conf text.
    static QStringList parseNameServers(const QByteArray& text);
    // True for a numeric IPv4 address, or an IPv6 one with optional zone.
    static bool isNumericAddress(const QString& text);
    static bool isIPv6(const QString& address);
};
