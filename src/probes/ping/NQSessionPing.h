// The probe of the ping test. One session pings the host of one target row
// `Loop` times, strictly one echo after another, the next one 0.1 s after
// the previous one ended; each echo carries `PackageSize` bytes of ICMP
// message (header included) and has its own 3.0 s time-out. After every
// echo it sends an info event with the running statistics and keeps one
// result line; after the last one it stores one Report_Ping row and sends
// the finish event:
//   start   {"hostAddress": DesName} (no dictionary without a DesName)
//   info    successCnt, failureCnt, hostAddress, pingInterval, avgDelay,
//           packageLost, loopTimes (and "timeout" "1" after a time-out)
//   finish  {"report": std::shared_ptr<NQReportPing>, "resultArray": QStringList}
//   cancel  no dictionary, at once; no further echo and no report row
// Failed and unanswered echoes count as lost. When the ICMP socket cannot
// be opened at all (no permission), the session stops at once and sends
//   error   {"info": the system's reason, "errno": number, "hint": how to
//           enable pinging for this user, "hostAddress": DesName}
// with no info event, no result line and no report row.
//
// Round-trip times are each echo's own, from the send to the reply's
// arrival as the kernel stamped it (the host lookup not included).
// Main thread only.
#pragma once

#include "engine/NQSessionClass.h"
#include "probes/ping/NQPing.h"
#include "probes/ping/NQPingStatistics.h"

#include <QStringList>
#include <memory>
#include <vector>

class NQReportPing;
class QTimer;

class NQSessionPing : public NQSessionClass, public NQPingDelegate {
    Q_OBJECT
public:
    static constexpr int PacingMs = 100;

    explicit NQSessionPing(QObject* parent = nullptr);
    ~NQSessionPing() override;

    // The start step, then the set-up with the row.
    void runSession(NQConfigRow config) override;
    // Withdraws the pending step and sends the cancel event; an echo in
    // flight may still end and report, but nothing starts after it.
    void cancelSession() override;

    // The set-up: counts, host and packet size from the row, the start
    // event, and the first step 0.1 s later.
    void PingThreadFunc(const NQConfigRow& config);
    // One pacing step: the next echo, or after the last one the end step
    // and the report.
    void StartPingOnce();
    // Starts one echo to the host.
    void runWithHostName(const QString& host);
    // Stores the report row and sends the finish event.
    void sendPingReport();

    const std::vector<std::unique_ptr<NQPing>>& pingArray() const { return m_pingArray; }
    const QStringList& pingRusultArray() const { return m_pingRusultArray; }
    const QString& pingHostName() const { return m_pingHostName; }
    const QString& pingHostUrl() const { return m_pingHostUrl; }
    const NQPingStatistics& statistics() const { return m_statistics; }
    int pkgSize() const { return m_pkgSize; }

    // NQPingDelegate
    void NQPingTimeOut(NQPing* ping) override;
    void nqPingDidStartWithAddress(NQPing* ping, const QByteArray& address) override;
    void nqPingDidFailWithError(NQPing* ping, const IcmpEchoError& error) override;
    void nqPingDidFailToSendPacket(NQPing* ping, const QByteArray& packet, const IcmpEchoError& error) override;
    void nqPingDidReceivePingResponsePacket(NQPing* ping, const QByteArray& packet) override;
    void nqPingDidReceiveUnexpectedPacket(NQPing* ping, const QByteArray& packet) override;

    // How a tester enables pinging after the socket failed with errno code.
    static QString socketFailureHint(int code);

private:
    // The socket was refused: stop and send the error event.
    void socketRefused(NQPing* ping, const IcmpEchoError& error);
    // A failed echo: count, info, line, next step.
    void echoFailed(NQPing* ping, bool timedOut);
    // Stops and drops the echo, then schedules the next step unless
    // cancelled.
    void endEcho(NQPing* ping);
    void scheduleNextStep();

    int m_pingCount = 0;
    int m_pkgSize = 0;
    NQPingStatistics m_statistics;
    QString m_pingHostName;
    QString m_pingHostUrl;
    std::vector<std::unique_ptr<NQPing>> m_pingArray;
    QStringList m_pingRusultArray;
    QTimer* m_stepTimer = nullptr; // child: dies with the session
    bool m_cancelled = false;
};
