// A long press on a widget: a press held in place (within 10 points) for
// the minimum duration begins the gesture; moving then changes it and the
// release ends it. Each step calls the action with the recognizer, whose
// state() and locationInView() tell where the press is. While a long press
// is under way the widget sees no further mouse events of that press; a
// press that moves away or lifts before the duration is left to the widget.
// Main thread only.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <functional>

class QTimer;
class QWidget;

class LongPressGestureRecognizer : public QObject {
    Q_OBJECT
public:
    enum class State { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };
    using Action = std::function<void(LongPressGestureRecognizer*)>;
    static constexpr double AllowableMovement = 10.0;

    LongPressGestureRecognizer(Action action, QObject* parent = nullptr);

    // Watches the widget's mouse events; one widget at a time.
    void attachTo(QWidget* widget);
    QWidget* view() const { return m_view; }

    double minimumPressDuration() const { return m_minimumSeconds; }
    void setMinimumPressDuration(double seconds) { m_minimumSeconds = seconds; }

    State state() const { return m_state; }
    QPointF locationInView() const { return m_location; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fire(State state);

    Action m_action;
    QPointer<QWidget> m_view;
    QTimer* m_timer = nullptr; // child
    double m_minimumSeconds = 0.5;
    State m_state = State::Possible;
    QPointF m_start;
    QPointF m_location;
    bool m_tracking = false;
};
