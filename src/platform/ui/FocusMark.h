// Where the keyboard is, for a tester at a desktop:
//
// - The focus mark: a ring in the tint colour of the screens (with a thin
//   white line inside, so it shows on a tinted button too) drawn over the
//   edge of the control that has the keyboard focus. A text field is
//   marked whenever it has the focus, since what is typed goes there;
//   another control (a button, a switch) when the focus came by the
//   keyboard (Tab, Shift+Tab, a shortcut) or was handed back to it (an
//   alert or a menu closed), not when a click gave it. The mark follows
//   the control when it moves or resizes and goes when the focus leaves.
//
// - Tab and Shift+Tab in the application's windows (Window) go through the
//   tab chain (tabChain()):
//   the controls that take the focus by Tab, in reading order (rows from
//   top to bottom, left to right within a row), of the layer in front: the
//   topmost alert or menu over the window when one is shown, otherwise the
//   screen and its navigation bar. Scrolling containers are passed over
//   (their keys reach them without the focus), text views are not.
//
// - Return and Enter press a focused button, as Space does.
//
// install() is called by the first window; tests read markedWidget().
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class FocusMark : public QObject {
    Q_OBJECT
public:
    // Marks the focus in every window of the application from now on.
    static void install();
    // The control that the mark stands on now, or null.
    static QWidget* markedWidget();

    // The focusable controls of the window's front layer in reading order.
    static QList<QWidget*> tabChain(QWidget* window);
    // Moves the focus to the next (or previous) control of the chain,
    // wrapping at the ends, and scrolls it into view. False when the window
    // has no control to take it.
    static bool focusNext(QWidget* window, bool next);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    // Tab and Shift+Tab at their first receiver; true when taken.
    bool handleTab(QObject* watched, class QKeyEvent* key);
    void markWidget(QWidget* widget);
    void clear();
    void follow();

    QPointer<QWidget> m_target;
    // The ring, a child of the target's parent (so it scrolls and clips
    // with it); made again when it went with a parent that was deleted.
    QPointer<QWidget> m_ring;
    // The control marked when its window was left: marked again when the
    // window comes back.
    QPointer<QWidget> m_beforeDeactivation;
};
