// One row of the complaint form (reuse identifier "Cell"): the row title at
// the left (feedTitle), the chosen value at the right (feedContent), and a
// description field (detailTextView) that only the description row shows.
// accessV is an extra view that the form keeps hidden.
#pragma once

#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextView.h"

#include <QLabel>
#include <QPointer>

class NQCellFeedBack : public TableViewCell {
    Q_OBJECT
public:
    static inline const QString ReuseIdentifier = QStringLiteral("Cell");

    explicit NQCellFeedBack(QWidget* parent = nullptr);

    QLabel* feedTitle() const { return textLabel(); }
    QLabel* feedContent() const { return detailTextLabel(); }
    TextView* detailTextView() const { return m_detailTextView; }
    QWidget* accessV() const { return m_accessV; }

    // Places the description field over the row, inside a small margin.
    void layoutContent();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TextView* m_detailTextView;
    QWidget* m_accessV;
};
