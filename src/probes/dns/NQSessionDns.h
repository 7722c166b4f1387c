// The probe of the DNS test (task type 5). One session measures one target
// row (NQDnsConfig) whose `Dest` holds one or more domains separated by
// carriage returns: each domain is looked up `Count` times (at least once)
// with NQDNSResolve, 1.0 s after the previous domain (or the start) and
// 0.31 s after the previous lookup of one domain has ended. Every lookup
// takes its own begin and end snapshots, sends an info event with the
// running statistics, stores one Report_DNS row and keeps three result
// lines:
//   start   no dictionary
//   info    dnsDomain (the row's DesName), successCnt, failureCnt (numbers),
//           avgDelay, packageLost, loopTimes "i/Count", ttl (this lookup's
//           delay in whole ms, as stored), and "timeout" "1" for a failed
//           lookup; an answered one also carries "delayMs", its delay
//           unrounded (a double), for a screen that shows an answer under
//           a millisecond
//   finish  {"resultArray": QStringList} after the last lookup
//   cancel  no dictionary, at once; no lookup, event or row after it
// A lookup fails only when no usable answer came (its row's STATE is "0");
// an answer counts whatever its delay, also one under a millisecond whose
// stored DELAY is "0". A row without `Dest` finishes at once with no lookup
// and no row. No error event.
// The exchange of each lookup waits on a thread of its own
// (DnsLookupThread); the steps before and after it run on the main thread,
// in the same order, and the main thread never waits for the name server.
// A cancel (or the session's release) ends a running exchange at once and
// joins its thread; its result is dropped.
#pragma once

#include "engine/NQSessionClass.h"
#include "probes/dns/DnsLookupThread.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantMap>

class NQSessionDns : public NQSessionClass {
    Q_OBJECT
public:
    static constexpr int DomainPauseMs = 1000;
    static constexpr int LookupPauseMs = 310;

    explicit NQSessionDns(QObject* parent = nullptr);
    ~NQSessionDns() override;

    void runSession(NQConfigRow config) override;
    void cancelSession() override;
    void release() override;

    // Starts the next domain after the pause, or finishes.
    void go();
    // One lookup of a domain: its exchange starts on the lookup thread and
    // the lookup goes on in lookupDone() with the result.
    void startDnsDomain(const QString& domain);
    // Stores the lookup's row and keeps its result lines.
    void saveResult(const QVariantMap& result);

    const QString& urlName() const { return m_urlName; }
    const QStringList& urlArray() const { return m_urlArray; }
    int currId() const { return m_currId; }
    int loop() const { return m_loop; }
    int loopIndex() const { return m_loopIndex; }
    int timeout() const { return m_timeout; }
    int successCount() const { return m_successCount; }
    int failureCount() const { return m_failureCount; }
    int sumIntervalPeriod() const { return m_sumIntervalPeriod; }
    int avgDelay() const { return m_avgDelay; }
    bool isCancel() const { return m_isCancel; }
    // True while a lookup's exchange is under way.
    bool isLookingUp() const { return m_lookup.isRunning(); }
    const QDateTime& sessionStartTime() const { return m_sessionStartTime; }
    void setSessionStartTime(const QDateTime& v) { m_sessionStartTime = v; }
    const QStringList& dnsRusultArray() const { return m_dnsRusultArray; }
    void setDnsRusultArray(const QStringList& v) { m_dnsRusultArray = v; }

private:
    // The rest of a lookup once its exchange has ended (main thread).
    void lookupDone(const QString& host, const QVariantMap& result, double exactMs);

    QString m_urlName;
    QStringList m_urlArray;
    int m_currId = 0;
    int m_loop = 0;
    int m_loopIndex = 0;
    int m_timeout = 0;
    int m_successCount = 0;
    int m_failureCount = 0;
    int m_sumIntervalPeriod = 0;
    int m_avgDelay = 0;
    bool m_isCancel = false;
    QDateTime m_sessionStartTime;
    QStringList m_dnsRusultArray;
    // The row's text columns as the reports store them.
    QString m_desName;
    QString m_dest;
    int m_wsno = -1;
    int m_itemId = 0;
    DnsLookupThread m_lookup;
};
