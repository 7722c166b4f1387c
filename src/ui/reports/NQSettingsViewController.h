// The settings screen (storyboard identifier "SystemSettingsVID"): one list
// of seven rows - upload reports, own number, device identity, software
// version, advanced functions, home city, about. Each row is an object
// (NQSettingItemBase) that fills its own cell and acts on its own tap; the
// screen only makes the rows, hands them cells and forwards taps. As a
// report-upload screen it starts the upload of the "上传报告" row and shows
// its overlay and outcome.
//
// The city picker tells the screen of a new home city (NQCityChanges); the
// screen then makes its rows anew, so every row reads its state again.
#pragma once

#include "platform/ui/TableView.h"
#include "ui/reports/NQCityViewController.h"
#include "ui/reports/NQLogUploadViewController.h"

#include <QPointer>
#include <memory>
#include <vector>

class NQSettingItemBase;

class NQSettingsViewController : public NQLogUploadViewController,
                                 public TableViewDataSource,
                                 public TableViewDelegate,
                                 public NQCityViewControllerDelegate {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("SystemSettingsVID");
    static inline const QString CellIdentifier = QStringLiteral("Cell");

    NQSettingsViewController();
    ~NQSettingsViewController() override;

    // Makes the row list anew (seven rows, in display order).
    void initData();
    const std::vector<std::unique_ptr<NQSettingItemBase>>& itemsArray() const { return m_items; }
    NQSettingItemBase* itemAt(int row) const;
    TableView* selfTableView() const { return m_tableView.data(); }

    // From the city picker: a new home city was stored.
    void NQCityChanges() override;

    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    QPointer<TableView> m_tableView;
    std::vector<std::unique_ptr<NQSettingItemBase>> m_items;
};
