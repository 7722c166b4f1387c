#include "ui/reports/NQRegisterCell.h"

#include <QResizeEvent>

namespace {
constexpr int LeftMargin = 15;
constexpr int MarkWidth = 82;
constexpr int RightMargin = 10;
// Room of the drawn disclosure indicator at the right edge.
constexpr int AccessoryRoom = 24;
} // namespace

NQRegisterCell::NQRegisterCell(QWidget* parent)
    : TableViewCell(TableViewCell::Style::Default, ReuseIdentifier, parent)
    , m_markLabel(new QLabel(contentView()))
    , m_inputText(new TextField(contentView()))
{
    m_markLabel->setObjectName(QStringLiteral("markLabel"));
    m_inputText->setObjectName(QStringLiteral("inputText"));
    QFont font = m_markLabel->font();
    font.setPixelSize(16);
    m_markLabel->setFont(font);
    m_inputText->setFont(font);
    m_inputText->setFrame(false);
    m_inputText->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    layoutContent();
}

void NQRegisterCell::layoutContent()
{
    const QRect area = contentView()->rect();
    const int height = area.height() > 0 ? area.height() : 44;
    m_markLabel->setGeometry(LeftMargin, 0, MarkWidth, height);
    const int right = RightMargin + (accessoryType() == Accessory::None ? 0 : AccessoryRoom);
    const int x = LeftMargin + MarkWidth + 6;
    m_inputText->setGeometry(x, 4, qMax(0, area.width() - x - right), qMax(0, height - 8));
}

void NQRegisterCell::resizeEvent(QResizeEvent* event)
{
    TableViewCell::resizeEvent(event);
    layoutContent();
}
