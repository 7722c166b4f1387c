// The report menu: the test kinds whose stored runs the tester can browse.
// Three kinds always (speed test, video, web page); DNS, ping and
// traceroute as well while the advanced functions are on (the defaults flag
// Function-Advance, read again each time the menu appears). A tap on a kind
// pushes a new report list of that task type, titled by the kind.
//
// The menu is the second page of the test menu container, which loads it
// from the storyboard "Main" by its identifier. It only reads: it keeps no
// state and no reference to the list it pushes.
#pragma once

#include "platform/ui/TableViewController.h"

#include <QList>
#include <QString>

class NQReportMainController : public TableViewController {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("NQReportMainController");
    static inline const QString CellIdentifier = QStringLiteral("itemInfo");

    // One kind of the menu: the row text, the task type of its list and the
    // list's title.
    struct Kind {
        QString cellText;
        int taskType;
        QString listTitle;
    };
    // Every kind, in menu order; the first three are always shown.
    static const QList<Kind>& kinds();
    static constexpr int BasicKindCount = 3;

    NQReportMainController();

    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

protected:
    void viewWillAppear(bool animated) override;
};
