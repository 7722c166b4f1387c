/*
 * Paints just a frame; labels placed on the panel as children appear above it.
 */
#include "ui/measure/widgets/NQServiceCellInfoView.h"

#include <QPainter>

NQServiceCellInfoView::NQServiceCellInfoView(QWidget* parent)
    : QWidget(parent)
{
}

QColor NQServiceCellInfoView::borderColor() const
{
    return QColor(0xaa, 0xaa, 0xaa); // the light grey of the phone platform
}

void NQServiceCellInfoView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(borderColor(), BorderWidth));
    // Inset by half the pen width so that the whole stroke lies inside the widget.
    p.drawRect(QRectF(rect()).adjusted(BorderWidth / 2, BorderWidth / 2, -BorderWidth / 2, -BorderWidth / 2));
}
