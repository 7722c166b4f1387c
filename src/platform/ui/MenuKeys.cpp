#include "platform/ui/MenuKeys.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QStyle>

MenuKeys::MenuKeys(QWidget* layer, const QList<QAbstractButton*>& rows, std::function<void()> close)
    : QObject(layer)
    , m_layer(layer)
    , m_close(std::move(close))
{
    for (QAbstractButton* row : rows) {
        if (!row)
            continue;
        // A click would take the focus from the layer, and the keys with it.
        row->setFocusPolicy(Qt::NoFocus);
        m_rows.append(row);
    }
    if (layer) {
        layer->setProperty(LayerProperty, true);
        layer->installEventFilter(this);
    }
}

bool MenuKeys::eventFilter(QObject* watched, QEvent* event)
{
    // The key reaches the layer's widget itself (the rows take no focus);
    // Tab is seen here before the widget would move the focus with it.
    if (watched == m_layer && event->type() == QEvent::KeyPress)
        return handleKey(static_cast<QKeyEvent*>(event));
    if (watched == m_layer && event->type() == QEvent::ShortcutOverride) {
        // Escape and Return are the menu's, not a window shortcut's.
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool MenuKeys::handleKey(QKeyEvent* key)
{
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Down:
        move(1);
        break;
    case Qt::Key_Up:
        move(-1);
        break;
    case Qt::Key_Tab:
        move(modifiers & Qt::ShiftModifier ? -1 : 1);
        break;
    case Qt::Key_Backtab:
        move(-1);
        break;
    case Qt::Key_Home:
    case Qt::Key_PageUp:
        setCurrent(0);
        break;
    case Qt::Key_End:
    case Qt::Key_PageDown:
        setCurrent(int(m_rows.size()) - 1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (modifiers == Qt::NoModifier && m_current >= 0 && m_current < m_rows.size()) {
            // The row's own click: the layer closes and runs the choice,
            // which may delete this object with it.
            if (QAbstractButton* row = m_rows.at(m_current).data(); row && row->isEnabled())
                row->click();
        }
        break;
    case Qt::Key_Escape:
        if (modifiers == Qt::NoModifier && m_close) {
            auto close = m_close;
            close();
        }
        break;
    default:
        break;
    }
    // Whatever it was, the screen below does not get it.
    key->accept();
    return true;
}

void MenuKeys::move(int step)
{
    const int count = int(m_rows.size());
    if (count == 0)
        return;
    int index = m_current;
    // From no current row, Down starts at the first and Up at the last;
    // rows that cannot be chosen are passed over.
    for (int tries = 0; tries < count; ++tries) {
        index = index < 0 ? (step > 0 ? 0 : count - 1) : (index + step + count) % count;
        if (m_rows.at(index) && m_rows.at(index)->isEnabled() && m_rows.at(index)->isVisible()) {
            setCurrent(index);
            return;
        }
    }
}

void MenuKeys::setCurrent(int index)
{
    if (index < 0 || index >= m_rows.size())
        return;
    for (int i = 0; i < m_rows.size(); ++i) {
        QAbstractButton* row = m_rows.at(i).data();
        if (!row)
            continue;
        const bool current = i == index;
        if (row->property(CurrentProperty).toBool() == current)
            continue;
        row->setProperty(CurrentProperty, current);
        // The style sheet reads the property when the row is polished.
        row->style()->unpolish(row);
        row->style()->polish(row);
        row->update();
    }
    m_current = index;
}
