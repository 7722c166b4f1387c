// The test-type pages of ping 3, HTTP page 4, DNS 5, video 10 and
// traceroute 11: page 0 the target selection of the type, page 1 the list
// of its stored results, side by side, changed by a swipe or with the page
// control. The screen runs nothing itself: its "全选" item (HTTP page and
// video only, while page 0 is in front) and its action sheet ("开始测试",
// "全部选择", "取消全选") forward to page 0, and the test page 0 starts is
// pushed on top of this screen. The result list reloads when it is paged
// to. Opened by the test menu only with one of the five types.
#pragma once

#include "ui/measure/home/NQPagesViewController.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

class ActionSheet;
class NQReportListViewController;
class NQSessionSelectionViewController;

class NQTaskSessionPagesViewController : public NQPagesViewController {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("NQTaskSessionPagesVC");

    NQTaskSessionPagesViewController();

    int taskType() const { return m_taskType; }
    void setTaskType(int type) { m_taskType = type; }
    // The types that have pages.
    static bool hasPages(int type);
    // The screen's title for a type ("" for other types).
    static QString titleForType(int type);

    void onSelectAllButtonClick(QObject* sender = nullptr);
    void onSelectNoneButtonClick(QObject* sender = nullptr);
    void onStartButtonClick(QObject* sender = nullptr);
    // The action sheet at a point of this screen's view.
    void showActionSheet(QObject* sender, const QPoint& at);

    void pageViewControllerDidFinishAnimating(PageViewController* pageViewController, bool finished,
                                              const QList<ViewController*>& previousViewControllers,
                                              bool completed) override;

    NQSessionSelectionViewController* selectionPage() const;
    NQReportListViewController* resultList() const;
    // The button that opens the action sheet.
    QPushButton* actionButton() const { return m_actionButton; }

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void setSelectAllItem();
    void reloadResultList();

    int m_taskType = 0;
    QPointer<QPushButton> m_actionButton;
};
