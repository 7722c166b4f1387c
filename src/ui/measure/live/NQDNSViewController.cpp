#include "ui/measure/live/NQDNSViewController.h"

#include "config/NQDnsConfig.h"
#include "engine/NQStoppedRun.h"
#include "engine/NQTaskManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "ui/measure/widgets/NQLineChartView.h"
#include "ui/measure/widgets/NQTimerLabel.h"

#include <QLabel>

#include <algorithm>
#include <cmath>

NQDNSViewController::NQDNSViewController()
    : NQDelayLinesViewController({QStringLiteral("DNS测试"), QStringLiteral("成功次数"), QStringLiteral("失败次数"),
                                  QStringLiteral("平均时延"), QStringLiteral("失败率(%)"),
                                  QStringLiteral("当前时延"), QStringLiteral("查询进度")})
{
}

void NQDNSViewController::onStartButtonClick()
{
    if (NQDnsConfig().rowCount() < 1) {
        auto* alert = new AlertView(QString(), QStringLiteral("请先更新业务配置"), nullptr, QStringLiteral("确定"));
        alert->show();
        return;
    }
    if (!stopItem() || stopItem()->title().isEmpty())
        return;
    // The record cancels its task (the cancel comes back at once); what the
    // run stored stays, closed, and a run without a result goes.
    if (std::shared_ptr<NQTaskManager> record = taskManager()) {
        record->taskStop();
        NQStoppedRun::close(*record);
    }
}

void NQDNSViewController::onTaskStart(const QVariantMap& info)
{
    showRunningState();
    taskTimerLabel()->start();
    navigationItem()->setHidesBackButton(true, true);
    hostName()->setText(info.value(QStringLiteral("hostName")).toString());
}

QString NQDNSViewController::shownDelay(const QVariantMap& info)
{
    const QString ttl = info.value(QStringLiteral("ttl")).toString();
    // An answer under half a millisecond is stored as "0": the screen shows
    // its fraction, which rounds to the stored figure. The hundredths are cut,
    // not rounded, and kept under one half, so 0.4996 ms reads "0.49", never
    // a "0.50" that would round away from the stored 0.
    const double exact = info.value(QStringLiteral("delayMs")).toDouble();
    if (ttl.toInt() == 0 && exact > 0 && exact < 1)
        return QString::number(std::clamp(std::floor(exact * 100.0) / 100.0, 0.01, 0.49), 'f', 2);
    return ttl;
}

QString NQDNSViewController::resultLine(const QVariantMap& info, const QString& time)
{
    const QString domain = info.value(QStringLiteral("dnsDomain")).toString();
    const QString loops = info.value(QStringLiteral("loopTimes")).toString();
    // The probe marks a lookup without a usable answer with "timeout"; any
    // other lookup with a delay was answered, also one under a millisecond
    // whose whole-millisecond delay is 0.
    if (info.value(QStringLiteral("timeout")).toInt() != 1 && info.contains(QStringLiteral("ttl")))
        return QStringLiteral("%1  %2(%3)成功, 时延: %4ms").arg(time, domain, loops, shownDelay(info));
    return QStringLiteral("%1  %2(%3)失败").arg(time, domain, loops);
}

void NQDNSViewController::onTaskInfo(const QVariantMap& info)
{
    if (info.isEmpty())
        return;
    appendResultLine(resultLine(info, getTimeFormat()));

    successCnt()->setText(info.value(QStringLiteral("successCnt")).toString());
    failureCnt()->setText(info.value(QStringLiteral("failureCnt")).toString());
    avgDelay()->setText(info.value(QStringLiteral("avgDelay")).toString());
    hostName()->setText(info.value(QStringLiteral("dnsDomain")).toString());
    packageLost()->setText(info.value(QStringLiteral("packageLost")).toString());
    const QString delay = shownDelay(info);
    pingDelay()->setText(delay);
    loopTimes()->setText(info.value(QStringLiteral("loopTimes")).toString());

    lineChart()->addValue(delay.toDouble());
    reloadLines();
}

void NQDNSViewController::onTaskFinish(const QVariantMap&)
{
    showEndedState(FinishedTitle, false);
    taskTimerLabel()->stop();
    showEndAlert(QStringLiteral("测试完成"), CloseDelayMs);
}

void NQDNSViewController::onTaskCancel(const QVariantMap&)
{
    showEndedState(CancelledTitle, false);
    taskTimerLabel()->stop();
    showCancelAlert(QStringLiteral("DNS测试已取消"));
}

void NQDNSViewController::showSampleRun()
{
    view();
    onTaskStart({});
    const QList<int> delays = {38, 21, 0, 17, 25, 19, 64, 22};
    int answered = 0;
    int sum = 0;
    for (int i = 0; i < delays.size(); ++i) {
        const bool failed = delays[i] == 0;
        answered += failed ? 0 : 1;
        sum += delays[i];
        const int failures = i + 1 - answered;
        QVariantMap lookup{
            {QStringLiteral("dnsDomain"), QStringLiteral("门户网站")},
            {QStringLiteral("loopTimes"), QStringLiteral("%1/4").arg(i % 4 + 1)},
            {QStringLiteral("ttl"), QString::number(delays[i])},
            {QStringLiteral("successCnt"), answered},
            {QStringLiteral("failureCnt"), failures},
            {QStringLiteral("avgDelay"), QString::number(answered ? sum / answered : 0)},
            {QStringLiteral("packageLost"), QString::number(failures * 100 / (i + 1))},
        };
        if (failed)
            lookup.insert(QStringLiteral("timeout"), QStringLiteral("1"));
        onTaskInfo(lookup);
    }
    taskTimerLabel()->stop();
    taskTimerLabel()->setText(NQTimerLabel::elapsedText(9.8));
}
