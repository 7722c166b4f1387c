/*
 * Turns the mouse events of one watched widget into the steps of a long press. A left press starts
 * a single-shot timer; if it runs out while the press is still tracked and Possible, the gesture
 * begins, and later moves and the release go through fire(), which sets the state before it calls
 * the action. The filter swallows only those later events, so the press itself still reaches the
 * widget.
 */
#include "platform/map/LongPressGestureRecognizer.h"

#include <QLineF>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

LongPressGestureRecognizer::LongPressGestureRecognizer(Action action, QObject* parent)
    : QObject(parent)
    , m_action(std::move(action))
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_tracking && m_state == State::Possible)
            fire(State::Began);
    });
}

void LongPressGestureRecognizer::attachTo(QWidget* widget)
{
    if (m_view)
        m_view->removeEventFilter(this);
    m_view = widget;
    if (widget)
        widget->installEventFilter(this);
}

void LongPressGestureRecognizer::fire(State state)
{
    m_state = state;
    if (m_action)
        m_action(this);
}

bool LongPressGestureRecognizer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_view)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_tracking = true;
        m_state = State::Possible;
        m_start = m_location = mouse->position();
        // The duration is read here, so a new value applies from the next press; 0.5 seconds
        // starts a 500 ms timer.
        m_timer->start(int(m_minimumSeconds * 1000));
        return false;
    }
    case QEvent::MouseMove: {
        if (!m_tracking)
            return false;
        m_location = static_cast<QMouseEvent*>(event)->position();
        if (m_state == State::Possible) {
            if (QLineF(m_start, m_location).length() > AllowableMovement) {
                m_timer->stop();
                // With tracking off, the rest of this press passes through untouched, even if the
                // pointer comes back.
                m_tracking = false;
                m_state = State::Failed;
            }
            return false;
        }
        fire(State::Changed);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_tracking)
            return false;
        m_tracking = false;
        m_timer->stop();
        m_location = static_cast<QMouseEvent*>(event)->position();
        if (m_state == State::Possible) {
            m_state = State::Failed;
            return false;
        }
        fire(State::Ended);
        // The action has already seen Ended; the recognizer then rests in Possible.
        m_state = State::Possible;
        return true;
    }
    default:
        return false;
    }
}
