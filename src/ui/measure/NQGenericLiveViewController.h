// A plain live test screen for the test types whose own screens are not
// here yet (ping, page, DNS, FTP, video, traceroute): the task's progress
// and log lines in a scrolling list, the stop item, and the shared end of a
// live screen (end alert, or a pop on an auto-back screen; the cancel alert
// on a stop). For the page and video tasks, which leave the next session to
// their screen, it starts the next session after each finished or failed
// one. It lets every plan run in the application. One class serves
// every such storyboard identifier; the title names the test type.
#pragma once

#include "ui/measure/NQBaseViewController.h"

#include <QStringList>

class QPlainTextEdit;

class NQGenericLiveViewController : public NQBaseViewController {
    Q_OBJECT
public:
    static constexpr int CloseDelayMs = 3000;
    // The list keeps the newest lines only.
    static constexpr int MaxLines = 200;

    explicit NQGenericLiveViewController(const QString& screenTitle = QString());

    void onTaskStart(const QVariantMap& info) override;
    void onTaskFinish(const QVariantMap& info) override;
    void onTaskCancel(const QVariantMap& info) override;
    void onTaskError(const QVariantMap& info) override;
    void onTaskInfo(const QVariantMap& info) override;
    void onTaskLog(const QVariantMap& info) override;
    void onTaskSessionFinish(const QVariantMap& info) override;
    void onTaskSessionError(const QVariantMap& info) override;

    QStringList lines() const { return m_lines; }
    // One line for an event dictionary: its text values by key, in key order.
    static QString lineForInfo(const QVariantMap& info);

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void appendLine(const QString& line);
    // Starts the next session of a task that its screen steps.
    void stepScreenSteppedTask();

    QString m_screenTitle;
    QStringList m_lines;
    QPlainTextEdit* m_list = nullptr;
};
