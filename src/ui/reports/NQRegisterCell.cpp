/*
 * Creates the row's label and field once and places them by hand in layoutContent, which runs from
 * the constructor and on each resize. Code that changes the accessory, the text or the read-only
 * state must call it again, because the field's width and font size depend on them.
 */
#include "ui/reports/NQRegisterCell.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace {
constexpr int LeftMargin = 15;
constexpr int MarkWidth = 82;
constexpr int RightMargin = 10;
// Room of the drawn disclosure indicator at the right edge.
constexpr int AccessoryRoom = 24;
constexpr int DefaultFontPixels = 16;
constexpr int SmallestFontPixels = 12;
} // namespace

NQRegisterCell::NQRegisterCell(QWidget* parent)
    : TableViewCell(TableViewCell::Style::Default, ReuseIdentifier, parent)
    , m_markLabel(new QLabel(contentView()))
    , m_inputText(new TextField(contentView()))
{
    m_markLabel->setObjectName(QStringLiteral("markLabel"));
    m_inputText->setObjectName(QStringLiteral("inputText"));
    QFont font = m_markLabel->font();
    font.setPixelSize(DefaultFontPixels);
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
    // In an area 320 wide with an accessory, x is 103 and right is 34, which leaves 183; a very
    // narrow row gets 0, not a negative width.
    const int width = qMax(0, area.width() - x - right);
    m_inputText->setGeometry(x, 4, width, qMax(0, height - 8));

    // A shown value (not typed) is read from its start and, when long (a
    // city of many characters), set smaller until it fits.
    QFont font = m_inputText->font();
    int pixels = DefaultFontPixels;
    if (m_inputText->isReadOnly()) {
        const QString text = m_inputText->text();
        // Measures 16 down to 13; if none fits, 12 is used unmeasured, so a very long text may
        // still be cut off.
        for (; pixels > SmallestFontPixels; --pixels) {
            font.setPixelSize(pixels);
            if (QFontMetrics(font).horizontalAdvance(text) <= width - 6)
                break;
        }
    }
    // An editable field skips the loop and gets 16 again, even if it was shrunk earlier.
    font.setPixelSize(pixels);
    m_inputText->setFont(font);
    if (m_inputText->isReadOnly())
        m_inputText->setCursorPosition(0);
}

void NQRegisterCell::resizeEvent(QResizeEvent* event)
{
    TableViewCell::resizeEvent(event);
    layoutContent();
}
