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
//   (their keys reach them without the focus), text views are not, nor
//   is a table whose rows take the keys (TableView): it is one stop, read
//   where its keyboard row is drawn, and its mark stands on that row.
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
    // A control's property: the corner radius of its ring, negative for a
    // round control (rounded by half its height); 5 points without it.
    static constexpr const char* RadiusProperty = "focusRingRadius";

    // The control that the mark stands on now (for a table, the row the
    // keys are on), or null.
    static QWidget* markedWidget();
    // A field that takes typing (a line or text edit that is not read-only).
    static bool isTextInput(const QWidget* widget);
    // The keys moved within a control that marks a part of itself (a
    // table's keyboard row): byKeys shows the mark on the part now (the
    // focus may have come by a click); otherwise a mark already shown
    // follows the part (a tap, a reload).
    static void partMoved(QWidget* holder, bool byKeys);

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

    // The control that has the focus and the mark, and the widget the ring
    // stands on: the same, or the control's marked part.
    QPointer<QWidget> m_holder;
    QPointer<QWidget> m_target;
    // The ring, a child of the target's parent (so it scrolls and clips
    // with it); made again when it went with a parent that was deleted.
    QPointer<QWidget> m_ring;
    // The control marked when its window was left: marked again when the
    // window comes back.
    QPointer<QWidget> m_beforeDeactivation;
};
