// The scrolling view every screen builds on (TableView is one): a vertical
// scroll area that looks and moves like the phone's.
//
// - No frame, no horizontal scrolling; the thin scroll indicator of the
//   application's style (PhoneStyle) when the content is taller than the
//   view.
// - The content scrolls with the wheel, with the keys (arrows, Page Up and
//   Page Down, space, Home and End; the keys reach the view under the
//   pointer when nothing in the window has the focus), and with a drag of
//   the mouse or a finger anywhere on it. A press that turns into a drag
//   taps nothing: the control under it sees its press cancelled.
// - A bottom inset: a band at the bottom of the view that the content never
//   goes under and the indicator keeps clear of, where a container lays its
//   own controls over the view (the page dots of a two-page screen). The
//   band shows the content's background.
// - A design height: the content of a screen laid out on the 320-point
//   design is as wide as the view and as high as the design height at that
//   scale, or as the view when that is higher; in a shorter window it
//   scrolls. Without one, the content follows the scroll area's own sizing.
#pragma once

#include <QPointer>
#include <QScrollArea>

class ScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollView(QWidget* parent = nullptr);
    ~ScrollView() override;

    int bottomInset() const { return m_bottomInset; }
    void setBottomInset(int inset);

    qreal designContentHeight() const { return m_designHeight; }
    void setDesignContentHeight(qreal designHeight);

    // Scrolls the content to its end.
    void scrollToBottom();

    // The scroll view that a widget lies in, if any (the nearest one).
    static ScrollView* enclosing(const QWidget* widget);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Sizes the content to the design height (when one is set) and places
    // the inset's band and the indicator; called on every resize.
    void fitContent();

private:
    void placeIndicator();
    void placeBand();

    int m_bottomInset = 0;
    qreal m_designHeight = 0;
    bool m_placingIndicator = false;
    QPointer<QWidget> m_band;
};
