// Input as a tester gives it: a click sent to the window at the point where
// a control is drawn (it reaches whatever lies on top there, an overlay
// included), or a key sent to the widget that holds the keyboard focus.
// Tests of controls go through these, never through a control's action,
// slot or trigger(), so that a control hidden under a layer, or one that
// the keyboard cannot reach, fails its test as it fails the tester.
#pragma once

#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TableView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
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
    QWidget* window = control->window();
    return clickInWindow(window, drawnRectInWindow(control).center());
}

// True when a click reached the control: the widget that took it is the
// control or lies inside it (a label of a button, a cell's content).
inline bool reached(const QWidget* hit, const QWidget* control)
{
    return hit && control && (hit == control || control->isAncestorOf(hit));
}

// A click on the control where it is drawn; false when something else lies
// on top there (or the control is not drawn at all). Whether the control
// takes it is judged before the click, which may well close it.
inline bool clickReaches(QWidget* control)
{
    if (!control || !control->isVisible())
        return false;
    QWidget* window = control->window();
    const QPoint at = drawnRectInWindow(control).center();
    const bool onTop = reached(window->childAt(at), control);
    clickInWindow(window, at);
    return onTop;
}

// The part of a table row that is drawn, in window coordinates: the cell's
// rectangle clipped to the table's viewport. The row is scrolled into view
// first, as a tester scrolls to a row before tapping it. Empty when the
// table has no such row or it is not shown.
inline QRect drawnRowRectInWindow(TableView* table, const IndexPath& row)
{
    TableViewCell* cell = table->cellForRowAtIndexPath(row);
    if (!cell || !table->isVisible())
        return {};
    table->scrollToRowAtIndexPath(row, false);
    QCoreApplication::processEvents();
    return drawnRectInWindow(cell).intersected(drawnRectInWindow(table->viewport()));
}

// A click at the middle of a table row's drawn part; true when the row
// took it (nothing else lay on top there).
inline bool clickRow(TableView* table, const IndexPath& row)
{
    const QRect drawn = drawnRowRectInWindow(table, row);
    if (drawn.isEmpty())
        return false;
    QWidget* window = table->window();
    const bool onTop = reached(window->childAt(drawn.center()), table->cellForRowAtIndexPath(row));
    clickInWindow(window, drawn.center());
    return onTop;
}

// The button of a shown alert at that index (0 the cancel button when there
// is one, then the others in order), as drawn in its box; null when none.
inline QPushButton* alertButton(AlertView* alert, int index)
{
    QWidget* panel = alert ? alert->panel() : nullptr;
    if (!panel)
        return nullptr;
    for (QPushButton* button : panel->findChildren<QPushButton*>())
        if (button->property("alertButtonIndex").toInt() == index && button->property("alertButtonIndex").isValid())
            return button;
    return nullptr;
}

// A click on an alert's button where it is drawn.
inline bool clickAlertButton(AlertView* alert, int index) { return clickReaches(alertButton(alert, index)); }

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
