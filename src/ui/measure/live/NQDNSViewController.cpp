#include "ui/measure/live/NQDNSViewController.h"

#include "config/NQConfigTable.h"
#include "config/NQDnsConfig.h"
#include "engine/NQSessionManager.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQStoppedRun.h"
#include "engine/NQTaskManager.h"
#include "probes/common/NQTargetHost.h"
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
    // The task starts without a dictionary: the line names the first
    // target at once instead of staying empty until its first answer.
    QString name = info.value(QStringLiteral("hostName")).toString();
    if (name.isEmpty()) {
        NQTaskBaseClass* task = taskObject();
        if (task && !task->sessionArray().isEmpty())
            name = targetName(task->sessionArray().first().get());
    }
    hostName()->setText(name);
    m_exactSumMs = 0;
    m_answered = 0;
    m_lookups = 0;
}

QString NQDNSViewController::targetName(const NQConfigTable* row)
{
    if (!row)
        return QString();
    const QString name = row->ownText(QStringLiteral("DesName")).trimmed();
    if (!name.isEmpty())
        return name;
    // The domains are one per line (CR or CR LF).
    const QStringList domains = row->ownText(QStringLiteral("Dest")).split(QLatin1Char('\r'), Qt::SkipEmptyParts);
    for (const QString& domain : domains) {
        const QString host = NQTargetHost::hostOfDest(domain).trimmed();
        if (!host.isEmpty())
            return host;
    }
    return QString();
}

QString NQDNSViewController::shownAverage(const QString& probeAverage, double exactSumMs, int answered)
{
    if (probeAverage.isEmpty() || answered <= 0 || probeAverage.toInt() >= 1 || exactSumMs <= 0)
        return probeAverage;
    const double exact = exactSumMs / answered;
    if (exact >= 1)
        return probeAverage;
    return QString::number(std::clamp(std::floor(exact * 100.0) / 100.0, 0.01, 0.49), 'f', 2);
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

    // The probe counts each session from zero: a count that does not grow
    // starts a new session's average.
    const int lookups = info.value(QStringLiteral("successCnt")).toInt() + info.value(QStringLiteral("failureCnt")).toInt();
    if (lookups <= m_lookups) {
        m_exactSumMs = 0;
        m_answered = 0;
        m_allStoredZero = true;
    }
    m_lookups = lookups;
    if (info.value(QStringLiteral("timeout")).toInt() != 1 && info.contains(QStringLiteral("delayMs"))) {
        m_exactSumMs += qMax(0.0, info.value(QStringLiteral("delayMs")).toDouble());
        ++m_answered;
        if (info.value(QStringLiteral("ttl")).toString().toInt() != 0)
            m_allStoredZero = false;
    }

    successCnt()->setText(info.value(QStringLiteral("successCnt")).toString());
    failureCnt()->setText(info.value(QStringLiteral("failureCnt")).toString());
    avgDelay()->setText(shownAverage(info.value(QStringLiteral("avgDelay")).toString(),
                                     m_allStoredZero ? m_exactSumMs : 0.0, m_answered));
    // A target without a name keeps the line that names its domain.
    const QString domain = info.value(QStringLiteral("dnsDomain")).toString();
    if (!domain.trimmed().isEmpty()) {
        hostName()->setText(domain);
    } else if (NQTaskBaseClass* task = taskObject(); task && task->sessionManager()) {
        const QString name = targetName(task->sessionManager()->config().get());
        if (!name.isEmpty())
            hostName()->setText(name);
    }
    packageLost()->setText(info.value(QStringLiteral("packageLost")).toString());
    const QString delay = shownDelay(info);
    pingDelay()->setText(delay);
    loopTimes()->setText(info.value(QStringLiteral("loopTimes")).toString());

    lineChart()->addValue(delay.toDouble());
    reloadLines();
}

void NQDNSViewController::onTaskFinish(const QVariantMap&)
{
    taskTimerLabel()->stop();
    endRunThen([this] {
        showEndedState(endTitle(), false);
        showEndAlert(endText(QStringLiteral("测试完成"), FailedTitle), CloseDelayMs);
    });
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
