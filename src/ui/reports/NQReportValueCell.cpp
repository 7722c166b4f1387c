#include "ui/reports/NQReportValueCell.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>

namespace {

// The cell's fixed parts: the content margins (left 15, right 10), the
// space between the label and the value, the disclosure mark and its space
// (measured generously: a row a little too tall is better than a cut one).
constexpr int Margins = 25;
constexpr int Spacing = 10;
constexpr int Disclosure = 22;
constexpr int PlainRow = 44;
constexpr int VerticalPadding = 20;
constexpr int FontPixels = 16;

QFont cellFont()
{
    QFont font;
    font.setPixelSize(FontPixels);
    return font;
}

// The value's width in a row of that label.
int valueWidth(const QString& label, int tableWidth, bool disclosure)
{
    const QFontMetrics metrics(cellFont());
    int width = tableWidth - Margins - Spacing - metrics.horizontalAdvance(label);
    if (disclosure)
        width -= Disclosure + 10;
    return qMax(40, width);
}

} // namespace

NQReportValueCell::NQReportValueCell(const QString& reuseIdentifier)
    : TableViewCell(Style::Value1, reuseIdentifier)
    , m_value(new QLabel(contentView()))
{
    QLabel* detail = detailTextLabel();
    m_value->setObjectName(QStringLiteral("valueView"));
    m_value->setFont(detail->font());
    m_value->setPalette(detail->palette());
    m_value->setWordWrap(true);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    textLabel()->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // The wrapping label takes the detail label's place in the row; the
    // detail label stays as the holder of the exact text.
    // It takes all the room the label leaves, so the row's spring goes.
    if (auto* row = qobject_cast<QBoxLayout*>(contentView()->layout())) {
        for (int i = row->count() - 1; i >= 0; --i) {
            if (row->itemAt(i)->spacerItem())
                delete row->takeAt(i);
        }
        const int at = row->indexOf(detail);
        row->insertWidget(at < 0 ? row->count() : at + 1, m_value, 1);
    }
    detail->hide();
}

QString NQReportValueCell::breakable(const QString& text)
{
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        out += text.at(i);
        const bool pairStart = text.at(i).isHighSurrogate();
        if (!pairStart && i + 1 < text.size())
            out += QChar(0x200B); // zero-width space: a break opportunity
    }
    return out;
}

void NQReportValueCell::setLabelAndValue(const QString& label, const QString& value)
{
    textLabel()->setText(label);
    detailTextLabel()->setText(value);
    detailTextLabel()->hide();
    m_value->setText(breakable(value));
}

void NQReportValueCell::prepareForReuse()
{
    TableViewCell::prepareForReuse();
    m_value->clear();
}

int NQReportValueCell::heightForValue(const QString& label, const QString& value, int tableWidth, bool disclosure)
{
    if (value.isEmpty())
        return PlainRow;
    const QFontMetrics metrics(cellFont());
    const QRect bounds = metrics.boundingRect(QRect(0, 0, valueWidth(label, tableWidth, disclosure), 100000),
                                              Qt::TextWordWrap | Qt::AlignRight, breakable(value));
    return qMax(PlainRow, bounds.height() + VerticalPadding);
}
