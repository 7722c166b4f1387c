#include "probes/common/NQTargetHost.h"

namespace NQTargetHost {

QString hostOfDest(const QString& dest)
{
    if (dest.isNull())
        return QStringLiteral("");
    QString host = dest;
    host.remove(QStringLiteral("http://"));
    const qsizetype slash = host.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        host.truncate(slash);
    const qsizetype colon = host.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        host.truncate(colon);
    return host;
}

} // namespace NQTargetHost
