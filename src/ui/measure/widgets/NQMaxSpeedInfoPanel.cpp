/*
 * Keeps a running peak in bits per second from rates given in bytes, and rewrites the shown text
 * at each new rate.
 */
#include "ui/measure/widgets/NQMaxSpeedInfoPanel.h"

#include "ui/measure/widgets/NQInfoView.h"

NQMaxSpeedInfoPanel::NQMaxSpeedInfoPanel(QWidget* parent) : NQInfoPanelView(parent)
{
    setAlign(0);
    setValueText(QStringLiteral("0"));
    setUnitText(QStringLiteral("bps"));
    setTitleText(QStringLiteral("峰值速率"));
}

void NQMaxSpeedInfoPanel::setSpeed(double bytesPerSecond)
{
    // With a peak of 8000 bits, 900 bytes changes nothing and 1200 raises it to 9600.
    if (m_maxSpeed == 0 || bytesPerSecond > m_maxSpeed / 8)
        m_maxSpeed = bytesPerSecond * 8;
    const auto [value, unit] = NQInfoView::rateText(m_maxSpeed);
    setValueText(value);
    setUnitText(unit);
    update();
}

void NQMaxSpeedInfoPanel::clear()
{
    m_maxSpeed = 0;
    update();
}
