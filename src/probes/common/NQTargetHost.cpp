#include "probes/common/NQTargetHost.h"

#include <QHostAddress>

namespace NQTargetHost {

namespace {

// The length of a leading "scheme://" (RFC 3986 scheme characters), 0 when
// the text does not begin with one.
qsizetype schemeLength(const QString& text)
{
    if (text.isEmpty() || !(text.at(0).isLetter() && text.at(0).unicode() < 128))
        return 0;
    qsizetype i = 1;
    while (i < text.size()) {
        const QChar c = text.at(i);
        const bool schemeChar = c.unicode() < 128
            && (c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.'));
        if (!schemeChar)
            break;
        ++i;
    }
    return text.mid(i, 3) == QLatin1String("://") ? i + 3 : 0;
}

bool isBareIpv6(const QString& host)
{
    if (host.count(QLatin1Char(':')) < 2)
        return false;
    const QHostAddress address(host);
    return address.protocol() == QAbstractSocket::IPv6Protocol;
}

} // namespace

QString hostOfDest(const QString& dest)
{
    QString host = dest.trimmed();
    host.remove(QStringLiteral("http://"));
    // Any other scheme, as often as it is repeated ("https://http://h").
    for (qsizetype scheme = schemeLength(host); scheme > 0; scheme = schemeLength(host))
        host.remove(0, scheme);

    // The authority ends where a path, a query or a fragment begins.
    for (const QChar end : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = host.indexOf(end);
        if (at >= 0)
            host.truncate(at);
    }
    const qsizetype at = host.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        host.remove(0, at + 1);

    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        return close > 0 ? host.mid(1, close - 1) : QStringLiteral("");
    }
    if (isBareIpv6(host))
        return host;
    const qsizetype colon = host.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        host.truncate(colon);
    // Never null, so that a missing address reads as the empty text.
    return host.isNull() ? QStringLiteral("") : host;
}

} // namespace NQTargetHost
