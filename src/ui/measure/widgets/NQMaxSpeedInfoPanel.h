// The peak-rate panel: a left-aligned drawn panel captioned "峰值速率"
// that keeps and shows the largest rate it was given (bytes per second) in
// bits per second, until clear().
#pragma once

#include "ui/measure/widgets/NQInfoPanelView.h"

class NQMaxSpeedInfoPanel : public NQInfoPanelView {
    Q_OBJECT
public:
    // Value "0", unit "bps", caption "峰值速率", align 0, no peak.
    explicit NQMaxSpeedInfoPanel(QWidget* parent = nullptr);

    // A rate in bytes per second: becomes the peak when there is none yet
    // or it is larger; shows the peak and redraws.
    void setSpeed(double bytesPerSecond);
    // Forgets the peak (the shown text stays until the next setSpeed) and
    // redraws.
    void clear();

    // The peak in bits per second; 0 = no peak yet.
    double maxSpeed() const { return m_maxSpeed; }
    void setMaxSpeed(double bitsPerSecond) { m_maxSpeed = bitsPerSecond; }

private:
    double m_maxSpeed = 0;
};
