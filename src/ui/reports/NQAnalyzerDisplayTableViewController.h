// The diagnosis results screen (storyboard identifier "AnalyzerDisplayVCID"):
// the result texts of a diagnosis as a plain list of lines grouped in
// sections, one section per block (the test screen's own block first, then
// one block per finished ping, DNS and traceroute session). The first line
// of a block is its heading by the producers' convention; the screen shows
// it a little stronger but otherwise treats every line alike.
//
// The screen keeps the very list the diagnosis runner hands it (shared, not
// copied) and reads it when its table loads; it does not reload by itself.
// A tap on a row does nothing.
#pragma once

#include "platform/ui/TableViewController.h"
#include "plans/NQAnalyzerDisplayTarget.h"

#include <QList>
#include <QStringList>
#include <memory>

class NQAnalyzerDisplayTableViewController : public TableViewController, public NQAnalyzerDisplayTarget {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("AnalyzerDisplayVCID");
    static inline const QString CellIdentifier = QStringLiteral("Cell");

    NQAnalyzerDisplayTableViewController();

    // Set once, after the screen is made and before it is pushed.
    void setDataAnalyzerArray(const std::shared_ptr<QList<QStringList>>& sections) override;
    const std::shared_ptr<QList<QStringList>>& dataAnalyzerArray() const { return m_sections; }

    int numberOfSectionsInTableView(TableView* tableView) override;
    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    int tableViewHeightForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;

private:
    QString lineAt(const IndexPath& indexPath) const;

    std::shared_ptr<QList<QStringList>> m_sections;
};
