// The middle of the rate screens on the 320-point design: the dial, the
// current rate under it (with a hidden label the rate text is kept in), and
// two rows of two value boxes.
#pragma once

class NQDesignCanvas;
class NQGaugeView;
class NQInfoView;
class QLabel;

struct NQRatePanel {
    NQGaugeView* gauge = nullptr;
    NQInfoView* speed = nullptr;
    QLabel* currentSpeed = nullptr;
    NQInfoView* topLeft = nullptr;
    NQInfoView* topRight = nullptr;
    NQInfoView* bottomLeft = nullptr;
    NQInfoView* bottomRight = nullptr;

    // Makes the parts on view, in their places.
    static NQRatePanel place(NQDesignCanvas* view);
};
