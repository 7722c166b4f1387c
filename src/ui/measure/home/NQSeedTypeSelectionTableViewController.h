// The speed-test type picker: "HTTP 测速" runs the HTTP download rate test,
// "FTP 测速" the FTP test in both directions, on the picker's own on-demand
// plan runner. A start checks only that the type's targets exist
// ("请先更新业务配置"); it does not look at the network.
#pragma once

#include "platform/ui/TableViewController.h"
#include "plans/NQPlanClassDelegate.h"

class NQActivePlanClass;

class NQSeedTypeSelectionTableViewController : public TableViewController, public NQPlanClassDelegate {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("NQSeedTypeSelectionTableViewController");

    NQSeedTypeSelectionTableViewController();
    ~NQSeedTypeSelectionTableViewController() override;

    void startHttpRate(QObject* sender = nullptr);
    void startFtp(QObject* sender = nullptr);
    void startFtpUpload(QObject* sender = nullptr);
    void startFtpDownload(QObject* sender = nullptr);

    NQActivePlanClass* activeClass() const { return m_activeClass; }

    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;

private:
    void start(int count, int code);

    NQActivePlanClass* m_activeClass = nullptr;
};
