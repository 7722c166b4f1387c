#include "platform/ui/PageControl.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

PageControl::PageControl(QWidget* parent)
    : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab (with the focus mark), not focused by a tap.
    setFocusPolicy(Qt::TabFocus);
}

void PageControl::setNumberOfPages(int pages)
{
    m_pages = qMax(0, pages);
    setCurrentPage(m_current);
    refreshVisibility();
    update();
}

void PageControl::setCurrentPage(int page)
{
    m_current = m_pages > 0 ? qBound(0, page, m_pages - 1) : 0;
    update();
}

void PageControl::setHidesForSinglePage(bool hides)
{
    m_hidesForSinglePage = hides;
    refreshVisibility();
}

void PageControl::refreshVisibility()
{
    if (m_hidesForSinglePage)
        setVisible(m_pages > 1);
}

void PageControl::tapAt(int x)
{
    if (m_pages <= 0)
        return;
    setCurrentPage(x >= width() / 2 ? m_current + 1 : m_current - 1);
    emit valueChanged();
}

QSize PageControl::sizeHint() const
{
    return QSize(qMax(1, m_pages) * 16 + 16, 37);
}

void PageControl::paintEvent(QPaintEvent*)
{
    if (m_pages <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int spacing = 16;
    const qreal left = (width() - (m_pages - 1) * spacing) / 2.0;
    for (int i = 0; i < m_pages; ++i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(i == m_current ? QColor(0x00, 0x7a, 0xff) : QColor(0xc7, 0xc7, 0xcc));
        painter.drawEllipse(QPointF(left + i * spacing, height() / 2.0), 3.5, 3.5);
    }
}

void PageControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tapAt(int(event->position().x()));
}

void PageControl::keyPressEvent(QKeyEvent* event)
{
    if (m_pages <= 0 || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    int page = m_current;
    switch (event->key()) {
    case Qt::Key_Right:
        page = m_current + 1;
        break;
    case Qt::Key_Left:
        page = m_current - 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (event->isAutoRepeat())
            return;
        page = m_current + 1 < m_pages ? m_current + 1 : 0;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    page = qBound(0, page, m_pages - 1);
    if (page == m_current)
        return;
    setCurrentPage(page);
    emit valueChanged();
}
