#include "ui/measure/NQGenericLiveViewController.h"

#include "platform/foundation/ReceiverTimer.h"
#include "tasks/NQScreenSteppedTask.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

NQGenericLiveViewController::NQGenericLiveViewController(const QString& screenTitle)
    : m_screenTitle(screenTitle)
{
}

void NQGenericLiveViewController::loadView()
{
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(8, 8, 8, 8);
    m_list = new QPlainTextEdit(view);
    m_list->setReadOnly(true);
    m_list->setMaximumBlockCount(MaxLines);
    m_list->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    column->addWidget(m_list);
    setView(view);
}

void NQGenericLiveViewController::viewDidLoad()
{
    NQBaseViewController::viewDidLoad();
    setTitle(m_screenTitle);
}

QString NQGenericLiveViewController::lineForInfo(const QVariantMap& info)
{
    QStringList parts;
    for (auto it = info.constBegin(); it != info.constEnd(); ++it) {
        const QString text = it.value().toString();
        if (!text.isEmpty())
            parts << it.key() + QStringLiteral(": ") + text;
    }
    return parts.join(QStringLiteral("  "));
}

void NQGenericLiveViewController::appendLine(const QString& line)
{
    if (line.isEmpty())
        return;
    m_lines << line;
    if (m_lines.size() > MaxLines)
        m_lines.removeFirst();
    if (m_list)
        m_list->appendPlainText(line);
}

void NQGenericLiveViewController::onTaskStart(const QVariantMap&)
{
    showRunningState();
    appendLine(QStringLiteral("测试开始"));
}

void NQGenericLiveViewController::onTaskInfo(const QVariantMap& info)
{
    appendLine(lineForInfo(info));
}

void NQGenericLiveViewController::onTaskLog(const QVariantMap& info)
{
    appendLine(lineForInfo(info));
}

void NQGenericLiveViewController::onTaskError(const QVariantMap&)
{
    // The session error before it has been shown.
}

void NQGenericLiveViewController::onTaskSessionFinish(const QVariantMap& info)
{
    // Ping, DNS and traceroute sessions end with their result lines.
    const QVariantList results = info.value(QStringLiteral("resultArray")).toList();
    for (const QVariant& line : results)
        appendLine(line.toString());
    stepScreenSteppedTask();
}

void NQGenericLiveViewController::onTaskSessionError(const QVariantMap& info)
{
    // A failed video session still ends with its finish event (after its
    // failed row); the screen steps on that one only, so no target is
    // skipped.
    appendLine(lineForInfo(info));
}

void NQGenericLiveViewController::stepScreenSteppedTask()
{
    // Page and video tasks leave the next session to their screen; this
    // screen goes on at once, from the event loop (not inside the event).
    if (!dynamic_cast<NQScreenSteppedTask*>(taskObject()))
        return;
    ReceiverTimer::singleShot(this, 0, [this] {
        if (NQTaskBaseClass* task = taskObject())
            task->runNextSession();
    });
}

void NQGenericLiveViewController::onTaskFinish(const QVariantMap&)
{
    showEndedState(FinishedTitle, false);
    appendLine(QStringLiteral("测试完成"));
    showEndAlert(QStringLiteral("测试完成"), CloseDelayMs);
}

void NQGenericLiveViewController::onTaskCancel(const QVariantMap&)
{
    showEndedState(CancelledTitle, false);
    appendLine(QStringLiteral("测试取消"));
    showCancelAlert(QStringLiteral("测试已取消"));
}
