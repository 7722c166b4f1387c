#include "platform/ui/ScrollView.h"

#include "platform/ui/PhoneStyle.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextEdit>
#include <QtMath>

namespace {

bool isTextInput(const QWidget* widget);

// Drag to scroll and keys without a focus, for every scroll view of the
// application: one filter on the application, installed with the first
// scroll view. A press on the content of a scroll view that can scroll is
// watched; once the pointer has moved further than a tap may, the press is
// cancelled on the widget that took it (it gets a release far outside
// itself, so a button does not click) and the moves scroll the view until
// the release, which is swallowed.
class ScrollGestures : public QObject {
public:
    static void install()
    {
        static ScrollGestures* gestures = nullptr;
        if (!gestures && qApp) {
            gestures = new ScrollGestures(qApp);
            qApp->installEventFilter(gestures);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (!m_cancelling && watched->isWidgetType())
                pressed(static_cast<QWidget*>(watched), static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseMove:
            if (m_view && watched->isWidgetType())
                return moved(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseButtonRelease:
            if (!m_cancelling && m_view && watched->isWidgetType()) {
                const bool dragged = m_dragging;
                reset();
                return dragged;
            }
            break;
        case QEvent::KeyPress:
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
                return keyWithoutFocus(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event));
            break;
        default:
            break;
        }
        return false;
    }

private:
    using QObject::QObject;

    static bool canScroll(const ScrollView* view)
    {
        return view->isVisible() && view->verticalScrollBar()->maximum() > view->verticalScrollBar()->minimum();
    }

    void pressed(QWidget* widget, QMouseEvent* event)
    {
        // A press that no widget took goes on to the parents: the same press.
        if (m_target && widget->isAncestorOf(m_target) && event->globalPosition() == m_start)
            return;
        reset();
        if (event->button() != Qt::LeftButton)
            return;
        // The innermost view that can scroll, with the press on its
        // content (the indicator handles its own presses).
        for (ScrollView* view = ScrollView::enclosing(widget); view; view = ScrollView::enclosing(view)) {
            if (!view->viewport()->isAncestorOf(widget) && view->viewport() != widget)
                return;
            if (canScroll(view)) {
                m_view = view;
                m_target = widget;
                m_start = event->globalPosition();
                m_startValue = view->verticalScrollBar()->value();
                return;
            }
        }
    }

    bool moved(QMouseEvent* event)
    {
        if (!(event->buttons() & Qt::LeftButton)) {
            reset();
            return false;
        }
        const QPointF delta = event->globalPosition() - m_start;
        const qreal dy = delta.y();
        if (!m_dragging) {
            const int distance = QApplication::startDragDistance();
            if (qAbs(dy) < distance && qAbs(delta.x()) < distance)
                return false;
            // A sideways move (a swipe between pages) is not a scroll.
            if (qAbs(delta.x()) > qAbs(dy)) {
                reset();
                return false;
            }
            m_dragging = true;
            cancelPress(event);
        }
        if (m_view)
            m_view->verticalScrollBar()->setValue(m_startValue - qRound(dy));
        return true;
    }

    void cancelPress(QMouseEvent* event)
    {
        if (!m_target)
            return;
        const QPointF outside(-1e6, -1e6);
        QMouseEvent release(QEvent::MouseButtonRelease, outside, m_target->mapToGlobal(outside), Qt::LeftButton,
                            Qt::NoButton, event->modifiers());
        m_cancelling = true;
        QCoreApplication::sendEvent(m_target, &release);
        m_cancelling = false;
        if (auto* button = qobject_cast<QAbstractButton*>(m_target.data()))
            button->setDown(false);
    }

    // True when the middle of the view is not covered (by a screen
    // presented over it, say).
    static bool inFront(QWidget* window, ScrollView* view)
    {
        const QPoint middle = view->viewport()->mapTo(window, view->viewport()->rect().center());
        QWidget* hit = window->childAt(middle);
        return hit && (hit == view || view->isAncestorOf(hit));
    }

    // A table whose rows take the keys answers them even when it cannot
    // scroll: the key moves through its rows.
    static bool takesKeys(const ScrollView* view)
    {
        if (canScroll(view))
            return true;
        auto* table = qobject_cast<const TableView*>(view);
        return table && table->isVisible() && table->hasKeyboardRows();
    }

    // A scrolling key that reaches the window itself (nothing has the
    // focus, or a control outside the page that does not use the key: a
    // button of the navigation bar that Tab reached) goes to the scroll
    // view under the pointer, else to the largest one in front that can
    // scroll (or, a table, move through its rows).
    bool keyWithoutFocus(QWidget* window, QKeyEvent* event)
    {
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Space:
            break;
        default:
            return false;
        }
        QWidget* focus = window->focusWidget();
        if (focus && focus != window) {
            if (isTextInput(focus) || ScrollView::enclosing(focus))
                return false;
            // A layer over the screen (an alert, a menu) keeps its keys.
            for (QWidget* up = focus; up && up != window; up = up->parentWidget()) {
                if (up->inherits("Overlay"))
                    return false;
            }
        }
        ScrollView* target = nullptr;
        const QPoint cursor = window->mapFromGlobal(QCursor::pos());
        for (QWidget* at = window->childAt(cursor); at && !target; at = at->parentWidget()) {
            if (auto* view = qobject_cast<ScrollView*>(at); view && takesKeys(view))
                target = view;
        }
        if (!target) {
            int largest = 0;
            for (ScrollView* view : window->findChildren<ScrollView*>()) {
                const int area = view->width() * view->height();
                if (takesKeys(view) && view->isVisibleTo(window) && inFront(window, view) && area > largest) {
                    largest = area;
                    target = view;
                }
            }
        }
        if (!target)
            return false;
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
        QCoreApplication::sendEvent(target, &copy);
        return true;
    }

    void reset()
    {
        m_view.clear();
        m_target.clear();
        m_dragging = false;
    }

    QPointer<ScrollView> m_view;
    QPointer<QWidget> m_target;
    QPointF m_start;
    int m_startValue = 0;
    bool m_dragging = false;
    bool m_cancelling = false;
};

bool isTextInput(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget);
}

} // namespace

ScrollView::ScrollView(QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setStyle(PhoneStyle::shared());
    // The indicator's bar sits in a container of the scroll area: its
    // frame is watched so the indicator keeps clear of the bottom inset.
    if (QWidget* container = verticalScrollBar()->parentWidget(); container && container != this)
        container->installEventFilter(this);
    ScrollGestures::install();
}

ScrollView::~ScrollView() = default;

ScrollView* ScrollView::enclosing(const QWidget* widget)
{
    for (QWidget* up = widget ? widget->parentWidget() : nullptr; up; up = up->parentWidget()) {
        if (auto* view = qobject_cast<ScrollView*>(up))
            return view;
    }
    return nullptr;
}

void ScrollView::setBottomInset(int inset)
{
    inset = qMax(0, inset);
    if (inset == m_bottomInset)
        return;
    m_bottomInset = inset;
    setViewportMargins(0, 0, 0, inset);
    fitContent();
}

void ScrollView::setDesignContentHeight(qreal designHeight)
{
    m_designHeight = qMax<qreal>(0, designHeight);
    setWidgetResizable(false);
    fitContent();
}

void ScrollView::scrollToBottom()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void ScrollView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fitContent();
}

void ScrollView::fitContent()
{
    if (m_designHeight > 0 && widget()) {
        const int width = viewport()->width();
        if (width > 0) {
            const qreal scale = width / qreal(Window::DesignWidth);
            const int height = qMax(viewport()->height(), qCeil(m_designHeight * scale - 0.001));
            if (widget()->size() != QSize(width, height))
                widget()->resize(width, height);
        }
    }
    placeIndicator();
    placeBand();
}

void ScrollView::keyPressEvent(QKeyEvent* event)
{
    QScrollBar* bar = verticalScrollBar();
    // A text field keeps its own keys (space, Home, End).
    const bool typing = isTextInput(focusWidget());
    switch (event->key()) {
    case Qt::Key_Home:
        if (!typing) {
            bar->triggerAction(QAbstractSlider::SliderToMinimum);
            return;
        }
        break;
    case Qt::Key_End:
        if (!typing) {
            bar->triggerAction(QAbstractSlider::SliderToMaximum);
            return;
        }
        break;
    case Qt::Key_Space:
        if (!typing && !qobject_cast<QAbstractButton*>(focusWidget())) {
            bar->triggerAction(event->modifiers() & Qt::ShiftModifier ? QAbstractSlider::SliderPageStepSub
                                                                      : QAbstractSlider::SliderPageStepAdd);
            return;
        }
        break;
    default:
        break;
    }
    QScrollArea::keyPressEvent(event);
}

bool ScrollView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == verticalScrollBar()->parentWidget() && watched != this
        && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        placeIndicator();
    }
    return QScrollArea::eventFilter(watched, event);
}

void ScrollView::placeIndicator()
{
    // The scroll area lays its bar out beside the whole height; with an
    // inset the bar ends where the viewport ends.
    QWidget* container = verticalScrollBar()->parentWidget();
    if (m_placingIndicator || !container || container == this || m_bottomInset <= 0)
        return;
    const int bottom = viewport()->geometry().bottom();
    QRect frame = container->geometry();
    if (frame.bottom() <= bottom)
        return;
    frame.setBottom(bottom);
    m_placingIndicator = true;
    container->setGeometry(frame);
    m_placingIndicator = false;
}

void ScrollView::placeBand()
{
    // The band of the inset has the content's colour.
    if (m_bottomInset <= 0) {
        if (m_band)
            m_band->hide();
        return;
    }
    if (!m_band) {
        m_band = new QWidget(this);
        m_band->setObjectName(QStringLiteral("bottomInsetBand"));
        m_band->setAutoFillBackground(true);
        m_band->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QPalette palette = m_band->palette();
    palette.setColor(QPalette::Window, widget() ? widget()->palette().color(QPalette::Window) : QColor(Qt::white));
    m_band->setPalette(palette);
    m_band->setGeometry(0, height() - m_bottomInset, width(), m_bottomInset);
    m_band->show();
    m_band->raise();
}
