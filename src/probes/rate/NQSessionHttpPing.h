// The pre-test ping of the speed-test screen: started by the screen (its
// event receiver) with the address of the first target of a rate task, it
// pings the host of that address three times (see NQHttpPingRun; a name's
// addresses take turns until one answers) and 4 s
// after the start sends one finish event {"delay": "%.1f" of the average
// round-trip time in milliseconds, "0.0" when no echo was answered;
// "successCount": the number of answered echoes}. The screen turns that
// into its "PINGDELAY" (NQSpeedTestPingDelay): the count tells a server that
// did not answer from one that answered within a millisecond. No start or
// info event and no result row; the end step runs twice, before and as the
// report is built. When the system refuses the ICMP socket, it sends the
// ping test's error event instead of the finish, at once:
//   error {"info": the system's reason, "errno": number, "hint": how to
//          enable pinging for this user, "hostAddress": the host}
// Main thread only.
#pragma once

#include "engine/NQSessionClass.h"
#include "probes/rate/NQHttpPingRun.h"

class NQSessionHttpPing : public NQSessionClass, private NQHttpPingRunDelegate {
    Q_OBJECT
public:
    explicit NQSessionHttpPing(QObject* parent = nullptr);
    ~NQSessionHttpPing() override;

    // Starts the ping of the host of the address (scheme, path and port
    // dropped).
    void startPing(const QString& address);
    // Stops the ticks and the echoes and sends the cancel event.
    void cancelSession() override;
    void release() override;

    const NQHttpPingRun& run() const { return m_run; }
    // The interval between ticks: 1000 ms except in tests.
    void setTickIntervalMs(int ms) { m_run.setTickIntervalMs(ms); }

private:
    void httpPingRunDidFinish(NQHttpPingRun* run, double avgDelayMs) override;
    void httpPingRunDidFailWithSocketError(NQHttpPingRun* run, const IcmpEchoError& error) override;
    void sendPingReport(double avgDelayMs);

    NQHttpPingRun m_run;
};
