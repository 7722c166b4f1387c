// A plain list of texts, one row per text (value-style cells "itemInfo",
// the text as the label). Kept for configuration views that list items;
// nothing opens it yet.
#pragma once

#include "platform/ui/TableViewController.h"

#include <QStringList>

class NQConfigItemDetailViewController : public TableViewController {
    Q_OBJECT
public:
    static inline const QString CellIdentifier = QStringLiteral("itemInfo");

    NQConfigItemDetailViewController();

    const QStringList& itemsArray() const { return m_itemsArray; }
    void setItemsArray(const QStringList& items) { m_itemsArray = items; }

    int tableViewNumberOfRowsInSection(TableView* tableView, int section) override;
    TableViewCell* tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) override;

private:
    QStringList m_itemsArray;
};
