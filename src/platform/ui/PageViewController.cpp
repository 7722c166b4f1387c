#include "platform/ui/PageViewController.h"

#include "platform/ui/ScrollView.h"
#include "platform/ui/Transition.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>

namespace {
constexpr int kSwipeDistance = 40;
}

PageViewController::PageViewController() = default;

void PageViewController::loadView()
{
    auto* view = new QWidget;
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Qt::white);
    view->setPalette(palette);
    view->installEventFilter(this);
    // Drags start on whatever page widget is under the mouse.
    qApp->installEventFilter(this);
    setView(view);
}

QList<ViewController*> PageViewController::childrenForAppearance() const
{
    if (m_page)
        return {m_page.get()};
    return {};
}

QList<ViewController*> PageViewController::viewControllers() const
{
    if (m_page)
        return {m_page.get()};
    return {};
}

void PageViewController::setPageBottomInset(int inset)
{
    m_pageBottomInset = inset;
    if (m_page && m_page->isViewLoaded()) {
        if (auto* scroll = qobject_cast<ScrollView*>(m_page->view()))
            scroll->setBottomInset(inset);
    }
}

void PageViewController::setViewControllers(const QList<std::shared_ptr<ViewController>>& controllers,
                                            NavigationDirection direction, bool animated,
                                            std::function<void(bool)> completion)
{
    if (controllers.isEmpty() || !controllers.first())
        return;
    show(controllers.first(), direction, animated, [completion] {
        if (completion)
            completion(true);
    });
}

void PageViewController::show(std::shared_ptr<ViewController> page, NavigationDirection direction, bool animated,
                              std::function<void()> done)
{
    if (m_transition)
        m_transition->finish();
    QWidget* container = view();
    std::shared_ptr<ViewController> old = m_page;
    if (old == page) {
        if (done)
            done();
        return;
    }
    addChildViewController(page);
    m_page = page;
    QWidget* pageView = page->view();
    if (auto* scroll = qobject_cast<ScrollView*>(pageView))
        scroll->setBottomInset(m_pageBottomInset);
    pageView->setParent(container);
    const QRect area = container->rect();
    const int width = area.width();
    const bool forward = direction == NavigationDirection::Forward;
    const bool onScreen = appearance() == Appearance::Appeared;
    if (onScreen) {
        if (old)
            old->beginAppearanceTransition(false, animated);
        page->beginAppearanceTransition(true, animated);
    }
    Transition::Move in{pageView, area.translated(forward ? width : -width, 0), area};
    Transition::Move out;
    if (old && old->isViewLoaded())
        out = {old->view(), area, area.translated(forward ? -width : width, 0)};
    pageView->setGeometry(animated ? in.from : area);
    pageView->show();
    pageView->lower();
    QPointer<ViewController> oldGuard(old.get());
    QPointer<ViewController> newGuard(page.get());
    m_transition = Transition::run(this, in, out, animated, [this, old, oldGuard, newGuard, onScreen, done] {
        if (oldGuard && oldGuard->isViewLoaded() && oldGuard != m_page.get())
            oldGuard->view()->hide();
        if (onScreen) {
            if (oldGuard)
                oldGuard->endAppearanceTransition();
            if (newGuard)
                newGuard->endAppearanceTransition();
        }
        if (old && old != m_page)
            old->removeFromParentViewController();
        if (done)
            done();
    });
}

bool PageViewController::swipe(NavigationDirection direction)
{
    PageViewControllerDataSource* source = m_dataSource.get();
    if (!source || !m_page)
        return false;
    std::shared_ptr<ViewController> next = direction == NavigationDirection::Forward
        ? source->pageViewControllerViewControllerAfterViewController(this, m_page.get())
        : source->pageViewControllerViewControllerBeforeViewController(this, m_page.get());
    if (!next || next == m_page)
        return false;
    QList<ViewController*> previous{m_page.get()};
    QPointer<PageViewController> self(this);
    show(next, direction, true, [self, previous] {
        if (self && self->m_delegate)
            self->m_delegate->pageViewControllerDidFinishAnimating(self, true, previous, true);
    });
    return true;
}

bool PageViewController::swipeForward()
{
    return swipe(NavigationDirection::Forward);
}

bool PageViewController::swipeBackward()
{
    return swipe(NavigationDirection::Reverse);
}

bool PageViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && isViewLoaded() && watched == view() && !m_transition && m_page
        && m_page->isViewLoaded())
        m_page->view()->setGeometry(view()->rect());
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
        && watched->isWidgetType() && isViewLoaded()) {
        auto* widget = static_cast<QWidget*>(watched);
        QWidget* container = view();
        if (widget == container || container->isAncestorOf(widget)) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = mouse->globalPosition().toPoint();
            if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
                m_pressed = true;
                m_pressAt = at;
            } else if (event->type() == QEvent::MouseButtonRelease && m_pressed) {
                m_pressed = false;
                const QPoint delta = at - m_pressAt;
                if (qAbs(delta.x()) > kSwipeDistance && qAbs(delta.x()) > 2 * qAbs(delta.y())) {
                    if (delta.x() < 0)
                        swipeForward();
                    else
                        swipeBackward();
                    return true;
                }
            }
        }
    }
    return ViewController::eventFilter(watched, event);
}
