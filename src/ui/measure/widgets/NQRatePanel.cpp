/*
 * Creates the parts as children of the canvas and gives the visible ones their design rectangles;
 * the returned struct is just a set of pointers to them. The canvas must not be null.
 */
#include "ui/measure/widgets/NQRatePanel.h"

#include "ui/measure/widgets/NQDesignCanvas.h"
#include "ui/measure/widgets/NQGaugeView.h"
#include "ui/measure/widgets/NQInfoView.h"

#include <QLabel>

NQRatePanel NQRatePanel::place(NQDesignCanvas* view)
{
    NQRatePanel panel;
    panel.gauge = new NQGaugeView(view);
    view->place(panel.gauge, QRectF(45, 30, 230, 230));

    panel.speed = new NQInfoView(view);
    view->place(panel.speed, QRectF(85, 262, 150, 50));
    panel.currentSpeed = new QLabel(view);
    panel.currentSpeed->hide();

    // The boxes fill the 320-point width evenly: margin 12, box 142, gap 12, box 142, margin 12.
    panel.topLeft = new NQInfoView(view);
    view->place(panel.topLeft, QRectF(12, 318, 142, 50));
    panel.topRight = new NQInfoView(view);
    view->place(panel.topRight, QRectF(166, 318, 142, 50));
    panel.bottomLeft = new NQInfoView(view);
    view->place(panel.bottomLeft, QRectF(12, 372, 142, 50));
    panel.bottomRight = new NQInfoView(view);
    view->place(panel.bottomRight, QRectF(166, 372, 142, 50));
    return panel;
}
