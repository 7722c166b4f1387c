/*
 * Builds a row from three widgets on the cell's content view and positions them by hand, without a
 * Qt layout. The constructor styles them once and places them, and each resize places them again
 * from the current size.
 */
#include "ui/monitor/NQIndoorTableViewCell.h"

#include "platform/ui/NQUIButton.h"
#include "ui/monitor/NQIndoorSupport.h"

#include <QLabel>

NQIndoorTableViewCell::NQIndoorTableViewCell(QWidget* parent)
    : TableViewCell(Style::Default, ReuseIdentifier, parent)
    , m_image(new QLabel(contentView()))
    , m_delete(new NQUIButton(contentView()))
    , m_text(new QLabel(contentView()))
{
    m_image->setObjectName(QStringLiteral("imageSnapshot"));
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setScaledContents(false);
    m_image->setStyleSheet(QStringLiteral("QLabel { background: #f2f2f2; border: 1px solid #e0e0e0; }"));
    m_text->setObjectName(QStringLiteral("desText"));
    m_text->setWordWrap(true);
    QFont font = m_text->font();
    font.setPixelSize(13);
    m_text->setFont(font);
    m_delete->setObjectName(QStringLiteral("deleteButton"));
    m_delete->setFlat(true);
    m_delete->setCursor(Qt::PointingHandCursor);
    m_delete->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    m_delete->setIcon(NQIndoorImages::icon(QStringLiteral("indoordel.png")));
    m_delete->setIconSize(QSize(24, 24));
    place();
}

void NQIndoorTableViewCell::resizeEvent(QResizeEvent* event)
{
    TableViewCell::resizeEvent(event);
    place();
}

void NQIndoorTableViewCell::place()
{
    // The minimums keep the text column's width positive while the cell is still narrow: at width
    // 200 it is 40 wide. At 320 by 76 the text spans x 110 to 270 and the button sits at x 275, y
    // 20.
    const int w = qMax(width(), 200);
    const int h = qMax(height(), RowHeight);
    m_image->setGeometry(15, 6, 85, h - 12);
    m_text->setGeometry(110, 4, w - 110 - 50, h - 8);
    m_delete->setGeometry(w - 45, (h - 36) / 2, 36, 36);
}
