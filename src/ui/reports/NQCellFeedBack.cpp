#include "ui/reports/NQCellFeedBack.h"

#include <QResizeEvent>

namespace {
constexpr int Margin = 8;
} // namespace

NQCellFeedBack::NQCellFeedBack(QWidget* parent)
    : TableViewCell(TableViewCell::Style::Value1, ReuseIdentifier, parent)
    , m_detailTextView(new TextView(contentView()))
    , m_accessV(new QWidget(contentView()))
{
    m_detailTextView->setObjectName(QStringLiteral("detailTextView"));
    // Rounded corners and a thin light-gray border; Return ends the editing
    // (the form catches it), so the field reads as a one-paragraph entry.
    m_detailTextView->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: white; border: 0.5px solid #c8c8c8; border-radius: 3px; font-size: 15px; }"));
    m_detailTextView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_detailTextView->hide();
    m_accessV->setObjectName(QStringLiteral("accessV"));
    m_accessV->hide();
    layoutContent();
}

void NQCellFeedBack::layoutContent()
{
    const QRect area = contentView()->rect();
    const int height = area.height() > 0 ? area.height() : 100;
    m_detailTextView->setGeometry(Margin + 7, Margin, qMax(0, area.width() - 2 * Margin - 14), qMax(0, height - 2 * Margin));
    m_detailTextView->raise();
}

void NQCellFeedBack::resizeEvent(QResizeEvent* event)
{
    TableViewCell::resizeEvent(event);
    layoutContent();
}
