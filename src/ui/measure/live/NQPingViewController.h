// The live screen of the ping test (task type 3; storyboard identifier =
// class name). Each echo the probe reports becomes a time-stamped line at
// the top of the list:
//   "<time>  <address>(<n>/<count>)成功, 时延: <ms>ms"   an answered echo
//   "<time>  <address>(<n>/<count>)超时"                 a timed-out echo
//   "<time>  <address>(<n>/<count>)失败"                 any other failure
// An echo whose delay prints as "0" is a failure unless the target's answered
// count grew with it: a reply under half a millisecond (loopback, a local
// network) is answered, and its line says so with a delay of 0 ms.
// The counters of the current target show what the probe sends, and each
// echo's delay (0 for a lost one) goes on the chart. Lines and chart keep
// every echo of every target of the task. A tap on the stop item before the
// task has started clears the chart; afterwards it stops the test. The end
// alert "测试完成" closes after 3 s; the cancel alert is "PING测试已取消".
// When the system refuses the probe its ICMP socket, the test ends with the
// alert "无法PING" holding the system's reason and how to enable pinging.
#pragma once

#include "ui/measure/live/NQDelayLinesViewController.h"

#include <QPointer>

class NQPingViewController : public NQDelayLinesViewController {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("NQPingViewController");
    static constexpr int CloseDelayMs = 3000;

    NQPingViewController();

    void onStartButtonClick() override;

    void onTaskStart(const QVariantMap& info) override;
    void onTaskInfo(const QVariantMap& info) override;
    void onTaskFinish(const QVariantMap& info) override;
    void onTaskCancel(const QVariantMap& info) override;
    void onTaskError(const QVariantMap& info) override;

    // The alert of a refused socket while it is up (tests read it).
    AlertView* failureAlert() const { return m_failureAlert; }

    // The line of one echo event, stamped with the given time;
    // previousSuccessCnt is the target's answered count before this echo.
    static QString resultLine(const QVariantMap& info, const QString& time, int previousSuccessCnt = 0);

    void showSampleRun() override;

private:
    // The answered count of the current target after the last echo.
    int m_lastSuccessCnt = 0;
    QPointer<AlertView> m_failureAlert;
};
