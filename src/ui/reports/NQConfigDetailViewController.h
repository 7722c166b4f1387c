// One configuration group, read-only (made in code by the group list,
// grouped table): the section "配置详情" with the group's name, repetitions,
// time-out and one-key support, then one section "目标 n" per target row
// with the values the test of that type uses. The rows are read once, when
// the view loads; nothing can be edited or chosen here.
#pragma once

#include "platform/ui/TableViewController.h"

#include <QList>
#include <QVariantMap>
#include <memory>

class NQConfigTable;

class NQConfigDetailViewController : public TableViewController {
    Q_OBJECT
public:
    static inline const QString CellIdentifier = QStringLiteral("itemInfo");

    NQConfigDetailViewController();

    int taskType() const { return m_taskType; }
    void setTaskType(int taskType) { m_taskType = taskType; }
    // The list position the screen was opened from (kept for the caller).
    int row() const { return m_row; }
    void setRow(int row) { m_row = row; }
    // The group's row as the list loaded it: its `Name` and `isSilence`
    // choose the rows shown.
    const std::shared_ptr<NQConfigTable>& sessionCofig() const { return m_sessionCofig; }
    void setSessionCofig(const std::shared_ptr<NQConfigTable>& record) { m_sessionCofig = record; }
    const QList<QVariantMap>& currentDataArray() const { return m_currentDataArray; }

    // The label and column of each row of a target section, by task type.
    struct Field {
        QString label;
        QString column;
    };
    static QList<Field> targetFields(int taskType);

    int numberOfSectionsInTableView(TableView* tableView) override;
    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    QString tableViewTitleForHeaderInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;

private:
    void loadRows();
    // The label and value of a row.
    QPair<QString, QString> textsAt(const IndexPath& indexPath) const;

    int m_taskType = -1;
    int m_row = 0;
    std::shared_ptr<NQConfigTable> m_sessionCofig;
    QList<QVariantMap> m_currentDataArray;
};
