// Input as a tester gives it: a click sent to the window at the point where
// a control is drawn (it reaches whatever lies on top there, an overlay
// included), or a key sent to the widget that holds the keyboard focus.
// Tests of controls go through these, never through a control's action,
// slot or trigger(), so that a control hidden under a layer, or one that
// the keyboard cannot reach, fails its test as it fails the tester.
#pragma once

#include "platform/ui/NavigationBar.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QToolButton>
#include <QWidget>

namespace plenvix::test {

// The rectangle of a widget in its window's coordinates.
inline QRect drawnRectInWindow(const QWidget* widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// Presses and releases the left button at a point of the window (window
// coordinates). The events go to the deepest visible widget there, as the
// windowing system would send them; returns that widget (null when the
// point lies outside every child).
inline QWidget* clickInWindow(QWidget* window, const QPoint& at)
{
    // What the window shows is laid out before the click lands, as on a
    // screen that has drawn it (a bar item set a moment ago included).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget* hit = window->childAt(at);
    if (!hit)
        hit = window;
    QPointer<QWidget> target(hit);
    const QPointF local = QPointF(hit->mapFrom(window, at));
    const QPointF global = QPointF(window->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(hit, &press);
    if (!target)
        return nullptr;
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
    return target;
}

// A click at the centre of where the control is drawn, sent to the window:
// whatever lies on top at that point takes it. Returns the widget that took
// it, so a test can tell that the control itself was reached.
inline QWidget* clickOn(QWidget* control)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget* window = control->window();
    return clickInWindow(window, drawnRectInWindow(control).center());
}

// A click as clickOn, followed by the keyboard focus that a click from the
// windowing system gives (Qt moves it only for the system's own events): to
// the widget hit, or its nearest parent, that takes the focus by a click.
// For typing into a field after it (typeToFocus).
inline QWidget* clickToFocus(QWidget* control)
{
    QPointer<QWidget> hit = clickOn(control);
    for (QWidget* w = hit; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
            w->setFocus(Qt::MouseFocusReason);
            break;
        }
    }
    return hit;
}

// A click at the place of the navigation bar's right item, the back button or
// the left item.
inline QWidget* clickBarRight(NavigationBar* bar) { return clickOn(bar->rightButton()); }
inline QWidget* clickBarBack(NavigationBar* bar) { return clickOn(bar->backButton()); }
inline QWidget* clickBarLeft(NavigationBar* bar) { return clickOn(bar->leftButton()); }

// A key pressed and released at the widget that holds the keyboard focus
// (the window itself when none does), as the windowing system delivers it.
inline void keyToFocus(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     const QString& text = QString())
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != window)
        focus = window;
    QPointer<QWidget> target(focus);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(focus, &press);
    if (!target)
        return;
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &release);
}

// Text typed key by key into the focused widget.
inline void typeToFocus(QWidget* window, const QString& text)
{
    for (const QChar c : text)
        keyToFocus(window, 0, Qt::NoModifier, QString(c));
}

} // namespace plenvix::test
