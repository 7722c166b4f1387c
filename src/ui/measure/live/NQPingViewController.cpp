/*
 * Turns each echo of a ping test into a text line, a set of counters and a chart point, and shows
 * how the test ended. onTaskStart starts the clock, onTaskInfo handles one echo, and the finish,
 * cancel and error handlers stop the clock and raise an alert. m_lastSuccessCnt carries the
 * answered count from one echo to the next, so events have to arrive in order. showSampleRun sends
 * made-up echoes through the same handlers.
 */
#include "ui/measure/live/NQPingViewController.h"

#include "platform/foundation/SystemErrorText.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "ui/measure/widgets/NQLineChartView.h"
#include "ui/measure/widgets/NQTimerLabel.h"

#include <QLabel>

// The captions are told apart by position, so changing their order would put them on the wrong
// fields.
NQPingViewController::NQPingViewController()
    : NQDelayLinesViewController({QStringLiteral("PING测试"), QStringLiteral("成功次数"), QStringLiteral("失败次数"),
                                  QStringLiteral("平均时延"), QStringLiteral("丢包率(%)"),
                                  QStringLiteral("当前时延"), QStringLiteral("测试进度")})
{
}

void NQPingViewController::onStartButtonClick()
{
    // Before the start the stop item only clears the chart.
    if (stopItem() && stopItem()->title().isEmpty()) {
        // The chart may not exist yet. The return below keeps this tap from reaching the base
        // class as a stop.
        if (lineChart())
            lineChart()->removeAll();
        return;
    }
    NQBaseViewController::onStartButtonClick();
}

void NQPingViewController::onTaskStart(const QVariantMap& info)
{
    showRunningState();
    taskTimerLabel()->start();
    navigationItem()->setHidesBackButton(true, true);
    // The task starts without a dictionary: the label stays empty until the
    // first echo.
    hostName()->setText(info.value(QStringLiteral("hostName")).toString());
}

// The checks run in order: a timeout wins over everything else, then a zero delay without a new
// answer is a failure, and the rest is a success.
QString NQPingViewController::resultLine(const QVariantMap& info, const QString& time, int previousSuccessCnt)
{
    const QString host = info.value(QStringLiteral("hostAddress")).toString();
    const QString loops = info.value(QStringLiteral("loopTimes")).toString();
    if (info.value(QStringLiteral("timeout")).toInt() == 1)
        return QStringLiteral("%1  %2(%3)超时").arg(time, host, loops);
    // With a delay of 0, a count going from 3 to 4 is an answered echo; one staying at 4 is a
    // failure.
    const bool answeredFast = info.value(QStringLiteral("successCnt")).toInt() > previousSuccessCnt;
    // A missing or non-numeric delay also reads as 0 here.
    if (info.value(QStringLiteral("pingInterval")).toInt() == 0 && !answeredFast)
        return QStringLiteral("%1  %2(%3)失败").arg(time, host, loops);
    // One arg call fills the places in a single pass, so a percent sign inside a value is not
    // taken for a placeholder.
    return QStringLiteral("%1  %2(%3)成功, 时延: %4ms")
        .arg(time, host, loops, info.value(QStringLiteral("pingInterval")).toString());
}

void NQPingViewController::onTaskInfo(const QVariantMap& info)
{
    if (info.isEmpty())
        return;
    // The first echo of a target starts its counts from 0.
    const int ended = info.value(QStringLiteral("successCnt")).toInt() + info.value(QStringLiteral("failureCnt")).toInt();
    // If the last target ended with 18 answers, the next one's first reply at 0 ms would compare 1
    // with 18 and read as failed without this reset.
    if (ended <= 1)
        m_lastSuccessCnt = 0;
    appendResultLine(resultLine(info, getTimeFormat(), m_lastSuccessCnt));
    // Updated after the line is built, because resultLine needs the count from before this echo.
    m_lastSuccessCnt = info.value(QStringLiteral("successCnt")).toInt();

    successCnt()->setText(info.value(QStringLiteral("successCnt")).toString());
    failureCnt()->setText(info.value(QStringLiteral("failureCnt")).toString());
    avgDelay()->setText(info.value(QStringLiteral("avgDelay")).toString());
    hostName()->setText(info.value(QStringLiteral("hostAddress")).toString());
    packageLost()->setText(info.value(QStringLiteral("packageLost")).toString());
    pingDelay()->setText(info.value(QStringLiteral("pingInterval")).toString());
    loopTimes()->setText(info.value(QStringLiteral("loopTimes")).toString());

    lineChart()->addValue(info.value(QStringLiteral("pingInterval")).toDouble());
    reloadLines();
}

void NQPingViewController::onTaskFinish(const QVariantMap&)
{
    // Stopped on the event itself, so the clock does not run on until endRunThen calls back.
    taskTimerLabel()->stop();
    endRunThen([this] {
        showEndedState(endTitle(), false);
        showEndAlert(endText(QStringLiteral("测试完成"), FailedTitle), CloseDelayMs);
    });
}

void NQPingViewController::onTaskCancel(const QVariantMap&)
{
    showEndedState(CancelledTitle, false);
    taskTimerLabel()->stop();
    showCancelAlert(QStringLiteral("PING测试已取消"));
}

void NQPingViewController::onTaskError(const QVariantMap& info)
{
    // A missing errno is passed as 0.
    const QString reason = SystemErrorText::describe(info.value(QStringLiteral("info")).toString(),
                                                     info.value(QStringLiteral("errno")).toInt());
    // No echo could be sent: the test failed, it did not finish.
    noteFailure(reason);
    showEndedState(FailedTitle, false);
    taskTimerLabel()->stop();
    // Optional: when it is empty, the alert falls back to the reason.
    const QString hint = info.value(QStringLiteral("hint")).toString();
    appendResultLine(QStringLiteral("%1  %2 失败: %3")
                         .arg(getTimeFormat(), info.value(QStringLiteral("hostAddress")).toString(), reason));
    reloadLines();
    // The system's own reason is in the line above; the alert says what to do.
    const QString message = hint.isEmpty() ? reason : hint;
    hostName()->setText(info.value(QStringLiteral("hostAddress")).toString());
    m_failureAlert = new AlertView(QStringLiteral("无法PING"), message, nullptr, QStringLiteral("确定"));
    m_failureAlert->show();
}

// Leaves the screen as it looks halfway through a run: ten echoes, numbered out of 20.
void NQPingViewController::showSampleRun()
{
    // Called for its effect, not its result: the labels and the chart have to exist before
    // onTaskStart uses them.
    view();
    onTaskStart({});
    // A 0 stands for a lost echo. Eight of the ten are answered and add up to 219, so the last
    // average is "27.4" and the last loss is "20".
    const QList<int> delays = {23, 31, 0, 27, 19, 42, 25, 0, 22, 30};
    int answered = 0;
    int sum = 0;
    for (int i = 0; i < delays.size(); ++i) {
        const bool lost = delays[i] == 0;
        answered += lost ? 0 : 1;
        sum += delays[i];
        QVariantMap echo{
            {QStringLiteral("hostAddress"), QStringLiteral("www.example.cn")},
            {QStringLiteral("loopTimes"), QStringLiteral("%1/20").arg(i + 1)},
            {QStringLiteral("pingInterval"), QString::number(delays[i])},
            {QStringLiteral("successCnt"), answered},
            {QStringLiteral("failureCnt"), i + 1 - answered},
            {QStringLiteral("avgDelay"), QString::asprintf("%.1f", answered ? double(sum) / answered : 0.0)},
            {QStringLiteral("packageLost"), QString::asprintf("%.0f", 100.0 * (i + 1 - answered) / (i + 1))},
        };
        // The third echo gives a timeout line; the other lost one, the eighth, has no timeout
        // entry and an unchanged count, so it gives a failure line.
        if (i == 2)
            echo.insert(QStringLiteral("timeout"), QStringLiteral("1"));
        onTaskInfo(echo);
    }
    // Stopped before the fixed text is set, so that a running clock does not overwrite it.
    taskTimerLabel()->stop();
    taskTimerLabel()->setText(NQTimerLabel::elapsedText(11.4));
}
