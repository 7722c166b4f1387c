// A snapshot row of the indoor plan editor (reuse identifier "Cell"): the
// photograph at the left, the signal text beside it and a delete button at
// the right that carries the snapshot's row as its userInfo. The cell has
// no behaviour of its own; the screen fills it and wires the button.
#pragma once

#include "platform/ui/TableViewCell.h"

class QLabel;
class NQUIButton;

class NQIndoorTableViewCell : public TableViewCell {
    Q_OBJECT
public:
    static inline const QString ReuseIdentifier = QStringLiteral("Cell");
    static constexpr int RowHeight = 76;

    explicit NQIndoorTableViewCell(QWidget* parent = nullptr);

    QLabel* imageSnapshot() const { return m_image; }
    NQUIButton* deleteButton() const { return m_delete; }
    QLabel* desText() const { return m_text; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QLabel* m_image;
    NQUIButton* m_delete;
    QLabel* m_text;
};
