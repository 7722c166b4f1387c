/*
 * Stacks two centred labels in a vertical layout and paints the frame on the cell itself, beneath
 * them. The labels are children of the cell, so callers may fill them through the accessors but do
 * not own them.
 */
#include "ui/measure/widgets/NQNetInfoViewCell.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

NQNetInfoViewCell::NQNetInfoViewCell(QWidget* parent)
    : QWidget(parent)
    , m_nameText(new QLabel(this))
    , m_valueText(new QLabel(this))
{
    m_nameText->setObjectName(QStringLiteral("nameText"));
    m_valueText->setObjectName(QStringLiteral("valueText"));
    m_nameText->setAlignment(Qt::AlignCenter);
    m_valueText->setAlignment(Qt::AlignCenter);
    QFont small = m_nameText->font();
    small.setPixelSize(11);
    m_nameText->setFont(small);
    m_nameText->setStyleSheet(QStringLiteral("QLabel { color: #8e8e93; }"));
    QFont large = m_valueText->font();
    large.setPixelSize(15);
    m_valueText->setFont(large);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    layout->addWidget(m_nameText);
    layout->addWidget(m_valueText);
}

QColor NQNetInfoViewCell::borderColor() const
{
    return QColor(0xaa, 0xaa, 0xaa);
}

void NQNetInfoViewCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(borderColor(), BorderWidth));
    // A pen stroke is centred on its outline, so the rectangle is inset by half the width, 0.25,
    // on each side; otherwise the outer half would be clipped at the widget's edge.
    p.drawRect(QRectF(rect()).adjusted(BorderWidth / 2, BorderWidth / 2, -BorderWidth / 2, -BorderWidth / 2));
}
