// The elapsed-time label of a live test screen: after start() it shows the
// time since the start as minutes, seconds and tenths ("01:05.2"),
// refreshed ten times a second by a timer tied to the label; stop() keeps
// the last text. Hours are not shown: after 59:59.9 it continues at
// 00:00.0.
#pragma once

#include "platform/foundation/ReceiverTimer.h"

#include <QDateTime>
#include <QLabel>

class NQTimerLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int RefreshIntervalMs = 100;

    // Text "00:00.0".
    explicit NQTimerLabel(QWidget* parent = nullptr);
    ~NQTimerLabel() override;

    // Starts counting from now (a running count restarts).
    void start();
    // Stops refreshing; the text stays as last shown.
    void stop();
    bool isRunning() const { return m_secondTimer.isActive(); }

    // Refreshes the text from sessionStartTime (the timer's target).
    void secondTimerMethod();

    QDateTime sessionStartTime() const { return m_sessionStartTime; }
    void setSessionStartTime(const QDateTime& time) { m_sessionStartTime = time; }

    // "%02d:%02d.%01d" of minutes, seconds and tenths of the elapsed
    // seconds, hours dropped; a negative time shows as 00:00.0.
    static QString elapsedText(double seconds);

private:
    ReceiverTimer m_secondTimer;
    QDateTime m_sessionStartTime;
};
