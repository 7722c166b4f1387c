// One input row of the registration screen (reuse identifier "CELL"): a
// mark label at the left ("手 机 号 :", "归 属 地 :") and a text field
// filling the rest of the row.
#pragma once

#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

#include <QLabel>
#include <QPointer>

class NQRegisterCell : public TableViewCell {
    Q_OBJECT
public:
    static inline const QString ReuseIdentifier = QStringLiteral("CELL");

    explicit NQRegisterCell(QWidget* parent = nullptr);

    QLabel* markLabel() const { return m_markLabel; }
    TextField* inputText() const { return m_inputText; }
    // Places the label and the field; again after the accessory changed.
    void layoutContent();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:

    QLabel* m_markLabel;
    TextField* m_inputText;
};
