// Input as a tester gives it: a click sent to the window at the point where
// a control is drawn (it reaches whatever lies on top there, an overlay
// included), or a key sent to the widget that holds the keyboard focus.
// Tests of controls go through these, never through a control's action,
// slot or trigger(), so that a control hidden under a layer, or one that
// the keyboard cannot reach, fails its test as it fails the tester.
#pragma once

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/TableView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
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

// The focus a press gives, as the application gives it for a press from the
// windowing system (an event sent from code does not move it): to the first
// enabled widget from the one pressed up to its window that takes the focus
// by a click, unless a widget on the way already has it.
inline void giveClickFocus(QWidget* pressed)
{
    for (QWidget* w = pressed; w; w = w->parentWidget()) {
        if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
            w->setFocus(Qt::MouseFocusReason);
            return;
        }
        if (w->isWindow() || w->hasFocus())
            return;
    }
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
    giveClickFocus(hit);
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

// A click at a point of a control (in its own coordinates), sent to the
// window there; for controls that tell their parts apart by where they are
// tapped (the page dots' halves). Returns the widget that took it.
inline QWidget* clickAt(QWidget* control, const QPoint& local)
{
    return clickInWindow(control->window(), control->mapTo(control->window(), local));
}

// A right click at a point of the window: the press and release, then the
// context menu request the windowing system makes of it, to the widget
// there (it goes on to the parents while none takes it).
inline QWidget* rightClickInWindow(QWidget* window, const QPoint& at)
{
    QWidget* hit = window->childAt(at);
    if (!hit)
        hit = window;
    QPointer<QWidget> target(hit);
    const QPointF local = QPointF(hit->mapFrom(window, at));
    const QPointF global = QPointF(window->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(hit, &press);
    if (!target)
        return nullptr;
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
    if (!target)
        return nullptr;
    QContextMenuEvent menu(QContextMenuEvent::Mouse, local.toPoint(), global.toPoint());
    QCoreApplication::sendEvent(target, &menu);
    return target;
}

// A widget named for a message: its class and object name, and its parents'.
inline QString describeWidget(const QWidget* widget)
{
    if (!widget)
        return QStringLiteral("nothing");
    QStringList chain;
    for (const QWidget* w = widget; w && chain.size() < 6; w = w->parentWidget())
        chain << QStringLiteral("%1(%2)").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
    return chain.join(QStringLiteral(" < "));
}

// True when a click reached the control: the widget that took it is the
// control or lies inside it (a label of a button, a cell's content).
inline bool reached(const QWidget* hit, const QWidget* control)
{
    return hit && control && (hit == control || control->isAncestorOf(hit));
}

// Where a control is drawn, in window coordinates, once the scroll areas it
// lies in are scrolled to show it (as a tester scrolls to a control before
// tapping it): its rectangle clipped to those areas' viewports.
inline QRect shownRectInWindow(QWidget* control)
{
    for (QWidget* w = control->parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget() && area->widget()->isAncestorOf(control))
            area->ensureWidgetVisible(control, 0, 0);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QRect shown = drawnRectInWindow(control);
    for (QWidget* w = control->parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget() && area->widget()->isAncestorOf(control))
            shown = shown.intersected(drawnRectInWindow(area->viewport()));
    return shown;
}

// True when a click at the middle of where the control is drawn would reach
// it now: it lies in its window and nothing else lies on top there (for a
// control that slides in, or one that a layer covers for a while).
inline bool isOnTop(QWidget* control)
{
    if (!control || !control->isVisible())
        return false;
    QWidget* window = control->window();
    const QPoint at = drawnRectInWindow(control).center();
    return window->rect().contains(at) && reached(window->childAt(at), control);
}

// A click on the control where it is drawn (scrolled into view first);
// false when something else lies on top there (or the control is not drawn
// at all). Whether the control takes it is judged before the click, which
// may well close it.
inline bool clickReaches(QWidget* control)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (!control || !control->isVisible())
        return false;
    QWidget* window = control->window();
    const QRect shown = shownRectInWindow(control);
    const QPoint at = shown.isEmpty() ? drawnRectInWindow(control).center() : shown.center();
    QWidget* top = window->childAt(at) ? window->childAt(at) : window;
    const bool onTop = reached(top, control);
    if (!onTop)
        qWarning().noquote() << "click at" << at << "for" << describeWidget(control) << "taken by" << describeWidget(top);
    clickInWindow(window, at);
    return onTop;
}

// The shown button of that text within a widget (an alert's or a sheet's
// box, a screen's view); null when none.
inline QAbstractButton* shownButtonTitled(QWidget* within, const QString& text)
{
    for (QAbstractButton* button : within ? within->findChildren<QAbstractButton*>() : QList<QAbstractButton*>())
        if (button->text() == text && button->isVisible())
            return button;
    return nullptr;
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
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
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

// A right click at the middle of a table row's drawn part (it shows the
// delete button of a row that can be deleted); true when the row took it.
inline bool rightClickRow(TableView* table, const IndexPath& row)
{
    const QRect drawn = drawnRowRectInWindow(table, row);
    if (drawn.isEmpty())
        return false;
    QWidget* window = table->window();
    const bool onTop = reached(window->childAt(drawn.center()), table->cellForRowAtIndexPath(row));
    rightClickInWindow(window, drawn.center());
    return onTop;
}

// A click on the detail button ("ⓘ") a table row draws at its right.
inline bool clickRowAccessory(TableView* table, const IndexPath& row)
{
    if (drawnRowRectInWindow(table, row).isEmpty())
        return false;
    return clickReaches(shownButtonTitled(table->cellForRowAtIndexPath(row), QStringLiteral("ⓘ")));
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

// A click on a popup menu's item (in its order) where it is drawn.
inline bool clickMenuItem(PopupMenu* menu, int index)
{
    if (!menu)
        return false;
    const QString title = menu->titles().value(index);
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QAbstractButton* item : top->findChildren<QAbstractButton*>())
            if (item->text() == title && item->isVisible() && item->parentWidget()->objectName() == "PopupMenuPanel")
                return clickReaches(item);
    return false;
}

// A click on a title of a table's section index (the letters at its right
// edge), at the line where the index draws it.
inline bool clickSectionIndexTitle(TableView* table, int index)
{
    auto* strip = table->findChild<QWidget*>(QStringLiteral("sectionIndex"));
    const int count = int(table->sectionIndexTitles().size());
    if (!strip || !strip->isVisible() || index < 0 || index >= count)
        return false;
    const qreal step = qMin<qreal>(16.0, qreal(strip->height()) / count);
    const qreal top = (strip->height() - step * count) / 2.0;
    const QPoint at(strip->width() / 2, int(top + (index + 0.5) * step));
    return reached(clickAt(strip, at), strip);
}

// A click on an action sheet's button (in the order added) where it is drawn.
inline bool clickSheetButton(ActionSheet* sheet, int index)
{
    return sheet && clickReaches(shownButtonTitled(sheet->panel(), sheet->buttonTitles().value(index)));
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

// A click at the place of the right item of the bar over a screen (its
// navigation controller's bar); true when the item's button took it.
inline bool clickRightItemOf(ViewController* screen)
{
    NavigationController* navigation = screen ? screen->navigationController() : nullptr;
    NavigationBar* bar = navigation ? navigation->navigationBar() : nullptr;
    return bar && clickReaches(bar->rightButton());
}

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
