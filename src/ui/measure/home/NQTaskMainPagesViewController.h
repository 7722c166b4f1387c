// The function entry: two pages side by side, the test menu (page 0) and
// the report menu (page 1), changed by a swipe or with the page control
// under them. Both pages are built once, when the view loads, and live as
// long as the container.
#pragma once

#include "ui/measure/home/NQPagesViewController.h"

class NQTaskMainPagesViewController : public NQPagesViewController {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("FunctionEntryVID");
    static inline const QString ReportMenuIdentifier = QStringLiteral("NQReportMainController");

    NQTaskMainPagesViewController();

protected:
    void loadView() override;
    void viewDidLoad() override;
};
