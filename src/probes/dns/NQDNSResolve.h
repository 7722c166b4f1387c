// A timed name lookup against the first name server of the system's
// resolver configuration (ResolverConfig), with our own query instead of
// the system resolver, so that the time measured is the name server's.
// Blocks the calling thread for the exchange, at most the 5 s reply
// time-out (DnsLookupThread runs it on a thread of its own, so the window's
// thread never waits). Make one object per lookup.
//
// The dictionary of dnsResolveStart():
//   "desDomain"  the domain passed in
//   "desIP"      the first IPv4 address of the answer, or the name of the
//                delegated name server, or ""; the domain itself when it is
//                a dotted IPv4 address
//   "DnsIP"      the name server asked, "" when none is configured
//   "state"      "1" when a reply came (always for a dotted IPv4 domain),
//                else "0"
//   "delay"      the lookup time in whole milliseconds ("0" without reply)
//
// The first configured name server is asked whatever its family: an IPv6
// server is queried over IPv6 and "DnsIP" holds its IPv6 text. With no name
// server configured (no file, or no usable "nameserver" line) no query is
// sent: "DnsIP" is "", "state" "0", "delay" "0". A domain that cannot be
// put into a query (an empty or over-long label) is not sent either and
// gives the same failed result with the server named. A domain may end
// with "."; a name with non-ASCII letters is asked in its ASCII (IDNA) form.
#pragma once

#include <QString>
#include <QVariantMap>

class NQDNSResolve {
public:
    NQDNSResolve() = default;
    // A lookup whose wait for the reply also ends when cancelFd becomes
    // readable (as without a reply).
    explicit NQDNSResolve(int cancelFd)
        : m_cancelFd(cancelFd)
    {
    }

    QVariantMap dnsResolveStart(const QString& domain);
    // Does nothing and gives 0; nothing calls it.
    int dnsResolveStart(const QString& domain, const QString& dnsServer);

    // The lookup time of the last dnsResolveStart() unrounded, in
    // milliseconds (0 without a reply): what "delay" rounds, for a screen
    // that shows an answer under a millisecond.
    double measuredMs() const { return m_measuredMs; }

    // The query name for a domain: its ASCII form with one final ".".
    static QByteArray queryNameFor(const QString& domain);

private:
    int m_cancelFd = -1;
    double m_measuredMs = 0;
};
