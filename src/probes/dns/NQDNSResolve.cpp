/*
 * Turns a domain into a query name, has the first configured name server asked, and packs the
 * outcome into a dictionary of texts. A lookup without a server skips the exchange but fills the
 * same keys from the default result.
 */
#include "NQDNSResolve.h"

#include "core/NQUtils.h"
#include "platform/net/names/ResolverConfig.h"
#include "probes/dns/DnsQuery.h"

#include <QUrl>

QVariantMap NQDNSResolve::dnsResolveStart(const QString& domain)
{
    // The configuration is read afresh for every lookup.
    const QString server = ResolverConfig::firstNameServer();

    DnsQueryResult result;
    if (server.isEmpty()) {
        qCInfo(lcDns, "no name server configured in %s", qPrintable(ResolverConfig::configFile()));
        result.state = -1;
    } else {
        queryDnsServer(result, queryNameFor(domain), server, 1, 1, m_cancelFd);
    }

    // Texts as "%s" gives them: empty, never missing.
    const auto text = [](const QString& s) { return s.isNull() ? QStringLiteral("") : s; };
    QVariantMap dic;
    dic.insert(QStringLiteral("desDomain"), domain);
    dic.insert(QStringLiteral("desIP"), text(QString::fromLatin1(result.address)));
    dic.insert(QStringLiteral("DnsIP"), text(server));
    // Goes by the time, not by result.state, so a reply that yields no address still gives "1".
    dic.insert(QStringLiteral("state"), result.seconds > 0 ? QStringLiteral("1") : QStringLiteral("0"));
    const float milliseconds = result.seconds * 1000.0f;
    // A reply after 0.0004 s gives "0" here, yet "state" is "1".
    dic.insert(QStringLiteral("delay"), QString::asprintf("%.0f", double(milliseconds)));
    m_measuredMs = double(result.seconds) * 1000.0;
    // Must follow the inserts above, since it replaces their values; "DnsIP" and "delay" stay
    // those of the query.
    if (NQUtils::isIPValid(domain)) {
        dic.insert(QStringLiteral("state"), QStringLiteral("1"));
        dic.insert(QStringLiteral("desIP"), domain);
    }
    return dic;
}

int NQDNSResolve::dnsResolveStart(const QString&, const QString&)
{
    return 0;
}

QByteArray NQDNSResolve::queryNameFor(const QString& domain)
{
    QString name = domain;
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    QByteArray ascii;
    bool plain = true;
    for (QChar c : name)
        plain = plain && c.unicode() < 128;
    if (plain)
        ascii = name.toLatin1();
    else
        ascii = QUrl::toAce(name);
    // Without this, an empty domain or a name toAce() rejects would become a lone ".".
    if (ascii.isEmpty())
        return {};
    return ascii + '.';
}
