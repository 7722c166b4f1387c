#include "platform/ui/FocusMark.h"

#include "platform/ui/Appearance.h"
#include "platform/ui/MenuKeys.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

#include <algorithm>

namespace {

bool isTextView(const QWidget* widget)
{
    return qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
}

// A table whose rows take the keys: a control of its own.
TableView* rowTable(QWidget* widget)
{
    auto* table = qobject_cast<TableView*>(widget);
    return table && table->hasKeyboardRows() ? table : nullptr;
}

// Where the mark of a control stands: a table's keyboard row, else the
// control itself.
QWidget* markedPart(QWidget* widget)
{
    if (TableView* table = rowTable(widget))
        return table->keyboardCell();
    return widget;
}

// Where a control is read in the window: a table where its keyboard row is
// drawn (within the part of it in view), else the control's own frame.
QRect readingFrame(QWidget* widget, QWidget* window)
{
    const QRect own(widget->mapTo(window, QPoint(0, 0)), widget->size());
    TableView* table = rowTable(widget);
    QWidget* row = table ? table->keyboardCell() : nullptr;
    if (!row)
        return own;
    const QRect shown(table->viewport()->mapTo(window, QPoint(0, 0)), table->viewport()->size());
    const QRect at(row->mapTo(window, QPoint(0, 0)), row->size());
    const QRect visible = at.intersected(shown);
    if (!visible.isEmpty())
        return visible;
    // Scrolled out of view: read at the edge it lies beyond.
    const int height = qMin(at.height(), shown.height());
    const int top = at.top() < shown.top() ? shown.top() : shown.bottom() + 1 - height;
    return QRect(shown.left(), top, shown.width(), height);
}

// The layer that the keys belong to: the newest overlay shown over the
// window that holds widgets to focus (an alert, a menu), else none.
Overlay* frontLayer(QWidget* window)
{
    Overlay* front = nullptr;
    for (Overlay* layer : window->findChildren<Overlay*>()) {
        if (!layer->isVisible() || layer->host() != window)
            continue;
        // The later sibling is drawn over the earlier one.
        if (!front || window->children().indexOf(layer) > window->children().indexOf(front))
            front = layer;
    }
    return front;
}

bool insideOverlay(const QWidget* widget, const QWidget* window)
{
    for (const QWidget* up = widget; up && up != window; up = up->parentWidget()) {
        if (qobject_cast<const Overlay*>(up))
            return true;
    }
    return false;
}

// True when a widget drawn over it (a screen presented over the one it is
// on) hides the whole of it. A control scrolled out of view is not covered:
// Tab scrolls it into view.
bool covered(QWidget* widget, QWidget* window)
{
    for (QWidget* up = widget; up && up != window; up = up->parentWidget()) {
        QWidget* parent = up->parentWidget();
        if (!parent)
            break;
        const QRect area(widget->mapTo(parent, QPoint(0, 0)), widget->size());
        const QObjectList& siblings = parent->children();
        for (qsizetype i = siblings.indexOf(up) + 1; i < siblings.size(); ++i) {
            auto* over = qobject_cast<QWidget*>(siblings.at(i));
            if (!over || over->isWindow() || !over->isVisible() || qobject_cast<Overlay*>(over)
                || over->testAttribute(Qt::WA_TransparentForMouseEvents))
                continue;
            if (over->geometry().contains(area))
                return true;
        }
    }
    return false;
}

bool takesTabFocus(QWidget* widget, QWidget* window)
{
    if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy())
        return false;
    if (!widget->isEnabled() || !widget->isVisibleTo(window) || !widget->isVisible())
        return false;
    if (qobject_cast<QScrollBar*>(widget))
        return false;
    // A scrolling container is not a control (its keys reach it without the
    // focus); a text view that takes typing is one, and so is a table whose
    // rows take the keys.
    if (qobject_cast<QAbstractScrollArea*>(widget) && !(isTextView(widget) && FocusMark::isTextInput(widget))
        && !rowTable(widget))
        return false;
    return widget->width() > 0 && widget->height() > 0 && !covered(widget, window);
}

} // namespace

namespace {

// The ring drawn over the edge of the marked control.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("focusMark"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    // The corner radius: negative for a round control (a pill, a badge),
    // whose ring is rounded by half its height.
    void setRadius(qreal radius)
    {
        if (radius != m_radius) {
            m_radius = radius;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
        const qreal half = qMin(outer.width(), outer.height()) / 2;
        const qreal radius = m_radius < 0 ? half : qMin<qreal>(m_radius, half);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Appearance::tintColor(), 2));
        painter.drawRoundedRect(outer, radius, radius);
        // A white line inside, so the ring shows on a tinted button too.
        const qreal inner = qMax<qreal>(0, radius - 1.5);
        painter.setPen(QPen(QColor(255, 255, 255, 220), 1));
        painter.drawRoundedRect(outer.adjusted(1.5, 1.5, -1.5, -1.5), inner, inner);
    }

private:
    qreal m_radius = 5;
};

QPointer<FocusMark>& sharedMark()
{
    static QPointer<FocusMark> mark;
    return mark;
}

} // namespace

void FocusMark::install()
{
    if (sharedMark() || !qApp)
        return;
    auto* mark = new FocusMark(qApp);
    sharedMark() = mark;
    qApp->installEventFilter(mark);
}

QWidget* FocusMark::markedWidget()
{
    FocusMark* mark = sharedMark().data();
    return mark && mark->m_target && mark->m_ring && mark->m_ring->isVisible() ? mark->m_target.data() : nullptr;
}

void FocusMark::partMoved(QWidget* holder, bool byKeys)
{
    FocusMark* mark = sharedMark().data();
    if (!mark || !holder || !holder->hasFocus())
        return;
    if (byKeys || mark->m_holder == holder)
        mark->markWidget(holder);
}

bool FocusMark::handleTab(QObject* watched, QKeyEvent* key)
{
    const bool tab = key->key() == Qt::Key_Tab;
    const bool backtab = key->key() == Qt::Key_Backtab;
    if ((!tab && !backtab) || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    auto* window = qobject_cast<Window*>(widget->window());
    // Only the first receiver of the key (the focus widget, or the window
    // when nothing has the focus), only in the application's windows.
    if (!window || widget != (window->focusWidget() ? window->focusWidget() : window))
        return false;
    // A text area that takes tab characters keeps the key; a menu moves
    // through its own rows (MenuKeys).
    if (auto* text = qobject_cast<QPlainTextEdit*>(widget); text && !text->tabChangesFocus() && !text->isReadOnly())
        return false;
    if (auto* text = qobject_cast<QTextEdit*>(widget); text && !text->tabChangesFocus() && !text->isReadOnly())
        return false;
    if (widget->property(MenuKeys::LayerProperty).toBool())
        return false;
    const bool forward = tab && !(key->modifiers() & Qt::ShiftModifier);
    return focusNext(window, forward);
}

bool FocusMark::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (handleTab(watched, key))
            return true;
        // Return and Enter press the focused button, as Space does (a
        // desktop's buttons take both).
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (button && button->hasFocus() && button->isEnabled() && !key->isAutoRepeat()
            && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            button->click();
            return true;
        }
        break;
    }
    case QEvent::FocusIn: {
        if (!watched->isWidgetType())
            break;
        auto* widget = static_cast<QWidget*>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        bool marked = false;
        if (FocusMark::isTextInput(widget))
            marked = true;
        else if (reason == Qt::ActiveWindowFocusReason)
            marked = widget == m_beforeDeactivation;
        else
            marked = reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason;
        // A layer holding the keys (an alert, a menu) marks its own rows; a
        // scrolling container is no control to mark, unless it is a table
        // whose rows take the keys.
        if (qobject_cast<Overlay*>(widget) || widget->isWindow()
            || (qobject_cast<QAbstractScrollArea*>(widget) && !isTextView(widget) && !rowTable(widget)))
            marked = false;
        m_beforeDeactivation.clear();
        if (marked)
            markWidget(widget);
        else
            clear();
        break;
    }
    case QEvent::FocusOut:
        if (watched == m_holder) {
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason)
                m_beforeDeactivation = m_holder;
            clear();
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::ZOrderChange:
        if (watched == m_target)
            follow();
        break;
    case QEvent::Hide:
        if (watched == m_target && m_ring)
            m_ring->hide();
        break;
    case QEvent::ParentChange:
        if (watched == m_target)
            markWidget(m_holder);
        break;
    default:
        break;
    }
    return false;
}

void FocusMark::markWidget(QWidget* widget)
{
    QWidget* part = widget ? markedPart(widget) : nullptr;
    QWidget* parent = part ? part->parentWidget() : nullptr;
    if (!parent) {
        clear();
        return;
    }
    m_holder = widget;
    m_target = part;
    if (!m_ring)
        m_ring = new FocusRing(parent);
    else if (m_ring->parentWidget() != parent)
        m_ring->setParent(parent);
    follow();
}

void FocusMark::clear()
{
    m_holder.clear();
    m_target.clear();
    if (m_ring)
        m_ring->hide();
}

void FocusMark::follow()
{
    QWidget* target = m_target.data();
    if (!m_ring)
        return;
    if (!target || target->parentWidget() != m_ring->parentWidget() || !target->isVisible()) {
        m_ring->hide();
        return;
    }
    QRect frame = target->geometry();
    if (auto* table = qobject_cast<TableView*>(m_holder.data()); table && target != table) {
        // A row: the ring just inside its edges (clear of the separator
        // lines and of the window's edge), and left of the section index
        // when one is shown over the rows.
        frame.adjust(3, 2, -3, -2);
        const QWidget* index = table->findChild<QWidget*>(QStringLiteral("sectionIndex"), Qt::FindDirectChildrenOnly);
        if (index && index->isVisible()) {
            const int indexLeft = m_ring->parentWidget()->mapFromGlobal(index->mapToGlobal(QPoint(0, 0))).x();
            frame.setRight(qMin(frame.right(), indexLeft - 2));
        }
    }
    m_ring->setGeometry(frame);
    const QVariant radius = target->property(RadiusProperty);
    static_cast<FocusRing*>(m_ring.data())->setRadius(radius.isValid() ? radius.toReal() : 5);
    // Just over the control.
    m_ring->raise();
    m_ring->show();
    m_ring->update();
}

QList<QWidget*> FocusMark::tabChain(QWidget* window)
{
    QList<QWidget*> chain;
    if (!window)
        return chain;
    struct Placed {
        QWidget* widget;
        QRect frame;
    };
    QList<Placed> placed;
    // The front layer's controls; a layer without any (an end alert without
    // buttons, a progress overlay) leaves the keys to the screen.
    if (Overlay* layer = frontLayer(window)) {
        for (QWidget* widget : layer->findChildren<QWidget*>()) {
            if (takesTabFocus(widget, window))
                placed.append({widget, readingFrame(widget, window)});
        }
    }
    if (placed.isEmpty()) {
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (takesTabFocus(widget, window) && !insideOverlay(widget, window))
                placed.append({widget, readingFrame(widget, window)});
        }
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.frame.top() < b.frame.top(); });
    // Rows: a control whose top lies above the middle of the row's first
    // control is on its row; each row reads from left to right.
    for (qsizetype start = 0; start < placed.size();) {
        qsizetype end = start + 1;
        const int middle = placed[start].frame.center().y();
        while (end < placed.size() && placed[end].frame.top() <= middle)
            ++end;
        std::stable_sort(placed.begin() + start, placed.begin() + end,
                         [](const Placed& a, const Placed& b) { return a.frame.left() < b.frame.left(); });
        start = end;
    }
    for (const Placed& entry : placed)
        chain.append(entry.widget);
    return chain;
}

bool FocusMark::focusNext(QWidget* window, bool next)
{
    const QList<QWidget*> chain = tabChain(window);
    if (chain.isEmpty())
        return false;
    QWidget* focus = window->focusWidget();
    // The focus may be inside a control (a combo box's field): the control.
    qsizetype at = -1;
    for (QWidget* up = focus; up && at < 0 && up != window; up = up->parentWidget())
        at = chain.indexOf(up);
    const qsizetype count = chain.size();
    const qsizetype index = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    QWidget* target = chain.at(index);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // A field reached by Tab keeps what it holds: the cursor goes to its
    // end, nothing is selected, so what is typed next adds to it instead of
    // replacing it.
    if (auto* line = qobject_cast<QLineEdit*>(target)) {
        line->deselect();
        line->end(false);
    }
    // The whole control, not only a field's cursor, comes into view; of a
    // table, the row the keys are on (which the table scrolls to itself).
    QWidget* shown = markedPart(target);
    if (!shown)
        shown = target;
    for (QWidget* up = target->parentWidget(); up && up != window; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up); area && area->widget() && area->widget()->isAncestorOf(shown)) {
            const QPoint middle = shown->mapTo(area->widget(), shown->rect().center());
            area->ensureVisible(middle.x(), middle.y(), shown->width() / 2 + 8, shown->height() / 2 + 8);
        }
    }
    return true;
}

bool FocusMark::isTextInput(const QWidget* widget)
{
    if (auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(widget))
        return !text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return !plain->isReadOnly();
    return false;
}
