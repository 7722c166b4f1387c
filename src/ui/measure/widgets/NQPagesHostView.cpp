#include "ui/measure/widgets/NQPagesHostView.h"

#include "platform/ui/PageControl.h"

NQPagesHostView::NQPagesHostView(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
}

void NQPagesHostView::setPagesView(QWidget* view)
{
    m_pagesView = view;
    layoutChildren();
}

void NQPagesHostView::setPageControl(PageControl* control)
{
    m_pageControl = control;
    layoutChildren();
}

void NQPagesHostView::setCornerButton(QWidget* button)
{
    m_cornerButton = button;
    layoutChildren();
}

void NQPagesHostView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
    // A page change still under way sets the page's frame when it ends
    // (from the event loop): lay out once more after it.
    QPointer<NQPagesHostView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->layoutChildren();
        },
        Qt::QueuedConnection);
}

void NQPagesHostView::layoutChildren()
{
    if (m_pagesView) {
        m_pagesView->setGeometry(rect());
        // The page in front (not one sliding in or out) fills the pages.
        for (QWidget* page : m_pagesView->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!page->isHidden() && page->x() == 0)
                page->setGeometry(m_pagesView->rect());
        }
    }
    if (m_pageControl) {
        m_pageControl->setGeometry(0, height() - PageControlHeight, width(), PageControlHeight);
        m_pageControl->raise();
    }
    if (m_cornerButton) {
        const QSize size(44, PageControlHeight);
        m_cornerButton->setGeometry(width() - size.width() - 6, height() - PageControlHeight, size.width(),
                                    size.height());
        m_cornerButton->raise();
    }
}
