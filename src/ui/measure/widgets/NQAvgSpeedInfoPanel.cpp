/*
 * Sets an info panel up for a zero rate and converts each byte rate it is given into a scaled bit
 * rate.
 */
#include "ui/measure/widgets/NQAvgSpeedInfoPanel.h"

#include "ui/measure/widgets/NQInfoView.h"

NQAvgSpeedInfoPanel::NQAvgSpeedInfoPanel(QWidget* parent) : NQInfoPanelView(parent)
{
    setAlign(0);
    setValueText(QStringLiteral("0"));
    setUnitText(QStringLiteral("bps"));
    setTitleText(QStringLiteral("平均速率"));
}

void NQAvgSpeedInfoPanel::setSpeed(double bytesPerSecond)
{
    // 1000 bytes per second goes in as 8000 bits per second, and the value and unit come back
    // together.
    const auto [value, unit] = NQInfoView::rateText(bytesPerSecond * 8);
    setValueText(value);
    setUnitText(unit);
    update();
}
