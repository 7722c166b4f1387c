// A value-style row of the report detail whose value is shown whole: a
// long value (an address, a traceroute's hop list) wraps onto more lines
// at the right instead of being cut at the screen's edge, and the row grows
// to hold it (heightForValue()).
//
// The cell's detail label keeps the value's exact text (it is what the tap
// alert and readers of the row take); the wrapping label beside it draws
// that text with a break opportunity between any two characters.
#pragma once

#include "platform/ui/TableViewCell.h"

class QLabel;

class NQReportValueCell : public TableViewCell {
    Q_OBJECT
public:
    explicit NQReportValueCell(const QString& reuseIdentifier);

    void setLabelAndValue(const QString& label, const QString& value);
    // The label that draws the value.
    QLabel* valueView() const { return m_value; }

    void prepareForReuse() override;

    // The height of a row of that label and value in a table of that width,
    // with or without a disclosure indicator; never below the plain row.
    static int heightForValue(const QString& label, const QString& value, int tableWidth, bool disclosure);

private:
    static QString breakable(const QString& text);

    QLabel* m_value;
};
