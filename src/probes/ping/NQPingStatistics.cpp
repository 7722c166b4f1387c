#include "probes/ping/NQPingStatistics.h"

#include <cstdio>

namespace {
// printf's "%.Nf" (exact halves round to even, as C formats them; Qt's own
// formatter would round them up).
QString fixed(double value, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return QString::fromLatin1(buffer);
}
} // namespace

void NQPingStatistics::addReply(double roundTripMs)
{
    ++m_successCount;
    m_sumIntervalPeriod += roundTripMs;
}

void NQPingStatistics::addFailure()
{
    ++m_failureCount;
}

double NQPingStatistics::avgDelay() const
{
    return m_successCount > 0 ? m_sumIntervalPeriod / m_successCount : 0.0;
}

int NQPingStatistics::lossPercent() const
{
    const int ended = endedCount();
    return ended > 0 ? (m_failureCount * 100) / ended : 0;
}

QString NQPingStatistics::avgDelayText() const
{
    return fixed(avgDelay(), 1);
}

QVariantMap NQPingStatistics::info(const QString& hostName, const QString& pingInterval) const
{
    return {
        {QStringLiteral("successCnt"), m_successCount},
        {QStringLiteral("failureCnt"), m_failureCount},
        {QStringLiteral("hostAddress"), hostName.isNull() ? QStringLiteral("") : hostName},
        {QStringLiteral("pingInterval"), pingInterval},
        {QStringLiteral("avgDelay"), avgDelayText()},
        {QStringLiteral("packageLost"), fixed(double(lossPercent()), 0)},
        {QStringLiteral("loopTimes"), QString::number(endedCount()) + QLatin1Char('/') + QString::number(m_totalCount)},
    };
}

QVariantMap NQPingStatistics::replyInfo(const QString& hostName, double roundTripMs) const
{
    return info(hostName, fixed(roundTripMs, 0));
}

QVariantMap NQPingStatistics::failureInfo(const QString& hostName, bool timedOut) const
{
    QVariantMap i = info(hostName, QStringLiteral("0"));
    if (timedOut)
        i.insert(QStringLiteral("timeout"), QStringLiteral("1"));
    return i;
}

namespace {

// A text of a result line: a missing one reads as the empty text.
QString objectText(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}
} // namespace

// The lines are put together piece by piece, so a host name that holds
// "%1" and the like stays as it is.
QString NQPingStatistics::replyLine(const QString& now, const QString& hostName, double roundTripMs) const
{
    return objectText(now) + QLatin1Char(' ') + objectText(hostName) + QLatin1Char('(') + QString::number(endedCount())
        + QLatin1Char('/') + QString::number(m_totalCount) + QStringLiteral(") 成功 时延:")
        + fixed(roundTripMs, 0) + QStringLiteral(" ms");
}

QString NQPingStatistics::failureLine(const QString& now, const QString& hostName) const
{
    return objectText(now) + QLatin1Char(' ') + objectText(hostName) + QLatin1Char('(') + QString::number(endedCount())
        + QLatin1Char('/') + QString::number(m_totalCount) + QStringLiteral(") 超时");
}
