/*
 * Builds hops, including the silent placeholder, and prints them as text.
 */
#include "probes/traceroute/NQHop.h"

NQHop::NQHop(const QString& hostName, const QString& hostAddress, int ttl, double elapsedTime)
    : m_hostName(hostName)
    , m_hostAddress(hostAddress)
    , m_ttl(ttl)
    , m_elapsedTime(elapsedTime)
{
}

NQHop NQHop::silent(int ttl)
{
    // isSilent() compares the address with this same star, so both must change together.
    return NQHop(QStringLiteral("*"), QStringLiteral("*"), ttl, 0.0);
}

QString NQHop::description() const
{
    // Each arg() fills its own line only; 0.0123 seconds prints as 0.012300.
    return QStringLiteral("<NQHop> \n")
        + QStringLiteral("   [hostAddress]: %1\n").arg(m_hostAddress)
        + QStringLiteral("   [hostName]: %1\n").arg(m_hostName)
        + QStringLiteral("   [ttl]: %1\n").arg(m_ttl)
        + QStringLiteral("   [elapsedTime]: %1\n").arg(m_elapsedTime, 0, 'f', 6)
        + QStringLiteral("</NQHop>");
}
