// The average-rate panel: a left-aligned drawn panel captioned "平均速率"
// that shows the rate it was last given (bytes per second) in bits per
// second.
#pragma once

#include "ui/measure/widgets/NQInfoPanelView.h"

class NQAvgSpeedInfoPanel : public NQInfoPanelView {
    Q_OBJECT
public:
    // Value "0", unit "bps", caption "平均速率", align 0.
    explicit NQAvgSpeedInfoPanel(QWidget* parent = nullptr);

    // A rate in bytes per second; shows it in bits per second and redraws.
    void setSpeed(double bytesPerSecond);
};
