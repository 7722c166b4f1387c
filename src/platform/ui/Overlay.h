// A layer over a whole window, under which the screen stays put: the base
// of alerts, action sheets, popup menus and the share sheet. It covers the
// key window (or the given window, or, when there is none, a window of its
// own), follows its size, can dim what lies below, and reports a tap
// outside its content.
//
// The keyboard: a presented layer takes the focus, and when it is hidden
// (or deleted while shown) the focus goes back to where it was before,
// in the screen below: the widget that had it, or nothing, so that the
// window's keys reach the screen (its scroll view scrolls). Without this,
// Qt passes the focus on to the next widget of the tab chain, often the
// navigation bar's back button, and the screen's keys do nothing until a
// click. Layers closed out of order hand the focus down: a layer over one
// that closes first returns to what was under both.
#pragma once

#include <QPointer>
#include <QWidget>

class Overlay : public QWidget {
    Q_OBJECT
public:
    // host: the window to cover; null means the key window.
    explicit Overlay(QWidget* host = nullptr);
    ~Overlay() override;

    void setDimmed(bool dimmed) { m_dimmed = dimmed; update(); }
    // Shows the layer over its window, on top of anything there.
    void present();
    QWidget* host() const { return m_host; }

signals:
    void backgroundTapped(const QPoint& position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Gives the focus back (see above); once per presentation.
    void returnFocus();

    QPointer<QWidget> m_host;
    // The host window's focus widget when the layer was presented (null:
    // nothing had the focus).
    QPointer<QWidget> m_focusBefore;
    bool m_holdsFocus = false;
    bool m_ownHost = false;
    bool m_dimmed = true;
};
