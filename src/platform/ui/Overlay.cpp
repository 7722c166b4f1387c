#include "platform/ui/Overlay.h"

#include "platform/ui/Window.h"

#include <QEvent>
#include <QList>
#include <QMouseEvent>
#include <QPainter>

namespace {
// The layers presented and not yet hidden, oldest first.
QList<Overlay*>& presentedLayers()
{
    static QList<Overlay*> layers;
    return layers;
}

bool within(const QWidget* outer, const QWidget* widget)
{
    return widget && (widget == outer || outer->isAncestorOf(widget));
}
} // namespace

Overlay::Overlay(QWidget* host)
    : QWidget(nullptr)
{
    QWidget* target = host ? host->window() : Window::keyWindow();
    if (!target) {
        // No window to cover: a frameless window of the phone's size.
        target = new QWidget(nullptr, Qt::FramelessWindowHint);
        target->setAttribute(Qt::WA_TranslucentBackground);
        target->resize(Window::DesignWidth, Window::DesignHeight);
        m_ownHost = true;
    }
    m_host = target;
    setParent(target);
    target->installEventFilter(this);
    setGeometry(target->rect());
    hide();
}

Overlay::~Overlay()
{
    // Deleted while shown: the focus goes back as on a hide, unless the
    // window itself is going (it is hidden before its children go).
    if (m_host && m_host->isVisible() && !isHidden())
        returnFocus();
    presentedLayers().removeAll(this);
    if (m_ownHost && m_host) {
        QWidget* own = m_host.data();
        setParent(nullptr);
        delete own;
    }
}

void Overlay::present()
{
    if (!m_host)
        return;
    setGeometry(m_host->rect());
    raise();
    if (!m_holdsFocus) {
        QWidget* focus = m_host->focusWidget();
        m_focusBefore = within(this, focus) ? nullptr : focus;
        m_holdsFocus = true;
        presentedLayers().removeAll(this);
        presentedLayers().append(this);
    }
    show();
    if (m_ownHost)
        m_host->show();
    setFocus();
}

void Overlay::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Only a hide of the layer itself: a hidden window hides it too, and
    // shows it again with the focus where it was.
    if (isHidden())
        returnFocus();
}

void Overlay::returnFocus()
{
    if (!m_holdsFocus)
        return;
    m_holdsFocus = false;
    presentedLayers().removeAll(this);
    QWidget* before = m_focusBefore.data();
    m_focusBefore.clear();
    if (!m_host || m_ownHost)
        return;
    // A layer presented over this one, still shown, returns to what this
    // one would have returned to.
    for (Overlay* other : presentedLayers()) {
        if (other != this && other->m_host == m_host && within(this, other->m_focusBefore.data()))
            other->m_focusBefore = before;
    }
    // The focus is on another layer over this one (or elsewhere): it stays.
    QWidget* focus = m_host->focusWidget();
    if (focus && !within(this, focus))
        return;
    if (before && before->isVisible() && before->isEnabled() && before->window() == m_host) {
        before->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Nothing had it, or what had it is gone: nothing has it now, and the
    // window's keys go to the screen.
    if (focus)
        focus->clearFocus();
}

void Overlay::paintEvent(QPaintEvent*)
{
    if (!m_dimmed)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 90));
}

void Overlay::mousePressEvent(QMouseEvent* event)
{
    emit backgroundTapped(event->position().toPoint());
    event->accept();
}

bool Overlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        setGeometry(m_host->rect());
    return QWidget::eventFilter(watched, event);
}
