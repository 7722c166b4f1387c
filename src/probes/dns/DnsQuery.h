// One timed DNS exchange over UDP port 53: an A query for a name, sent to
// one name server, and the first IPv4 address (or delegated name server)
// taken out of its reply. Runs synchronously on the calling thread and
// returns within the 5 s reply time-out, or at once when its cancel
// descriptor becomes readable.
//
// The socket is connected to the server, so datagrams from anyone else are
// never seen; a datagram that is not a response to our query (too short
// for a header, another ID, QR not set) is skipped and the wait goes on
// until the time-out. The first datagram that passes is the reply and is
// judged once, as a whole (DnsWire.h). The server may be an IPv4 or an
// IPv6 address (with "%zone" for a link-local one).
#pragma once

#include "probes/dns/DnsWire.h"

#include <QLoggingCategory>
#include <QString>

// The lookups' diagnostics: off unless asked for ("plenvix.dns.debug=true"
// in QT_LOGGING_RULES turns on the trace of every exchange).
Q_DECLARE_LOGGING_CATEGORY(lcDns)

constexpr int DnsReplyTimeOutMs = 5000;

// result: the outcome; queryName: the name in dotted form ending with ".";
// server: the name server's numeric address; recursion: its lowest bit is
// the RD flag; print: non-zero writes a diagnostic trace to the log
// category lcDns (at debug level: quiet unless that level is on).
// cancelFd: -1, or a descriptor that becomes readable when the exchange is
// to end (DnsLookupThread's cancel); the wait then ends as without a reply.
// A name that cannot be encoded or a server that is not a numeric address
// sends nothing and gives state -1, seconds 0.
void queryDnsServer(DnsQueryResult& result, const QByteArray& queryName, const QString& server, int recursion,
                    int print, int cancelFd = -1);
