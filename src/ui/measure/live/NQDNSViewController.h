// The live screen of the DNS test (task type 5; storyboard identifier =
// class name). Each lookup the probe reports becomes a time-stamped line at
// the top of the list:
//   "<time>  <target>(<n>/<count>)成功, 时延: <ms>ms"   an answered lookup
//   "<time>  <target>(<n>/<count>)失败"                 a lookup without a
//                                                      usable answer ("timeout")
// An answer under half a millisecond, stored with the delay 0, shows its
// fraction ("0.27"), which rounds to the stored figure. The counters of the
// session show what the probe sends, and each lookup's delay (0 for a
// failure) goes on the chart. The average, while it is under a
// millisecond, shows its fraction as the current delay does, from the
// exact delays of the session's answers. The target line names the target
// from the start: its name, or the domain when the target has no name. The stop item first checks that DNS targets
// are configured at all ("请先更新业务配置" otherwise, whatever its state);
// while the test runs it stops it. Leaving the screen while the test runs
// stops it too (the lookup under way ends at once and stores nothing). The
// end alert "测试完成" closes after 2 s; the cancel alert is "DNS测试已取消".
#pragma once

#include "ui/measure/live/NQDelayLinesViewController.h"

class NQDNSViewController : public NQDelayLinesViewController {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("NQDNSViewController");
    static constexpr int CloseDelayMs = 2000;

    NQDNSViewController();

    void onStartButtonClick() override;

    void onTaskStart(const QVariantMap& info) override;
    void onTaskInfo(const QVariantMap& info) override;
    void onTaskFinish(const QVariantMap& info) override;
    void onTaskCancel(const QVariantMap& info) override;

    // The line of one lookup event, stamped with the given time.
    static QString resultLine(const QVariantMap& info, const QString& time);
    // The delay of one lookup event as the line, the label and the chart
    // show it, in ms.
    static QString shownDelay(const QVariantMap& info);

    // The average of a session as the label shows it: the probe's whole
    // milliseconds, or, when every answer was stored as 0 ms (exactSumMs
    // is then their exact sum; 0 otherwise), the fraction of the exact
    // average (hundredths, cut, under one half) that rounds to the stored
    // 0, so that it agrees with the current delays.
    static QString shownAverage(const QString& probeAverage, double exactSumMs, int answered);
    // What the target line says for a target row: its name, else the first
    // domain it looks up.
    static QString targetName(const class NQConfigTable* row);

    void showSampleRun() override;

protected:
    bool endsTestWhenLeft() const override { return true; }

private:
    // The session's answered lookups and the sum of their exact delays;
    // the counters of the probe start again with each session.
    double m_exactSumMs = 0;
    int m_answered = 0;
    bool m_allStoredZero = true; // every answer of the session stored as 0 ms
    int m_lookups = 0;
};
