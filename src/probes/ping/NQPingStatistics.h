// The running statistics of one ping session and the texts made from them:
// the info dictionary after every ended echo and the result line of each
// echo. Replies add their round-trip time; failures, unanswered echoes and
// unexpected packets count as failed echoes.
//
//   avgDelay     sum of the round-trip times / replies (0 without a reply)
//   packageLost  failed * 100 / ended, cut to a whole number (2 of 3: 66)
#pragma once

#include <QString>
#include <QVariantMap>

class NQPingStatistics {
public:
    explicit NQPingStatistics(int totalCount = 0)
        : m_totalCount(totalCount)
    {
    }

    void addReply(double roundTripMs);
    void addFailure();

    int totalCount() const { return m_totalCount; }
    int successCount() const { return m_successCount; }
    int failureCount() const { return m_failureCount; }
    int endedCount() const { return m_successCount + m_failureCount; }
    double sumIntervalPeriod() const { return m_sumIntervalPeriod; }
    double avgDelay() const;
    int lossPercent() const;
    // "%.1f" of avgDelay, as the info dictionary and the report show it.
    QString avgDelayText() const;

    // The info dictionary of the echo that just ended: a reply with its
    // round-trip time, or a failure (timedOut adds "timeout" "1").
    QVariantMap replyInfo(const QString& hostName, double roundTripMs) const;
    QVariantMap failureInfo(const QString& hostName, bool timedOut) const;

    // The result line of the echo that just ended, stamped with `now`
    // ("yyyy-MM-dd HH:mm:ss").
    QString replyLine(const QString& now, const QString& hostName, double roundTripMs) const;
    QString failureLine(const QString& now, const QString& hostName) const;

private:
    QVariantMap info(const QString& hostName, const QString& pingInterval) const;

    int m_totalCount = 0;
    int m_successCount = 0;
    int m_failureCount = 0;
    double m_sumIntervalPeriod = 0;
};
