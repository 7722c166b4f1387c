#include "ui/measure/widgets/NQTimerLabel.h"

#include <cmath>

NQTimerLabel::NQTimerLabel(QWidget* parent) : QLabel(parent)
{
    setText(QStringLiteral("00:00.0"));
}

NQTimerLabel::~NQTimerLabel()
{
    m_secondTimer.cancel();
}

void NQTimerLabel::start()
{
    // A second start replaces the running count; the old timer must not
    // keep firing next to the new one.
    m_secondTimer.cancel();
    m_sessionStartTime = QDateTime::currentDateTime();
    m_secondTimer = ReceiverTimer::repeating(this, RefreshIntervalMs, [this] { secondTimerMethod(); });
}

void NQTimerLabel::stop()
{
    m_secondTimer.cancel();
    m_secondTimer = ReceiverTimer();
}

void NQTimerLabel::secondTimerMethod()
{
    if (!m_sessionStartTime.isValid())
        return;
    const double e = m_sessionStartTime.msecsTo(QDateTime::currentDateTime()) / 1000.0;
    setText(elapsedText(e));
}

QString NQTimerLabel::elapsedText(double e)
{
    if (!(e > 0))
        e = 0; // a clock set back, or not a number
    const double h = std::trunc(e / 3600);
    e -= h * 3600;
    const int m = static_cast<int>(e / 60);
    e -= m * 60.0;
    const int s = static_cast<int>(e);
    // A hair of rounding room: 65.3 seconds is 65.2999... after the
    // subtractions and must still show tenth 3.
    int t = static_cast<int>((e - s) * 10 + 1e-9);
    if (t > 9)
        t = 9;
    return QString::asprintf("%02d:%02d.%01d", m, s, t);
}
