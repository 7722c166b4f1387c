#include "platform/ui/NavigationController.h"

#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Transition.h"

#include <QEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

NavigationController::NavigationController(const std::shared_ptr<ViewController>& rootViewController)
{
    if (rootViewController) {
        addChildViewController(rootViewController);
        m_stack.append(rootViewController);
    }
}

NavigationController::~NavigationController()
{
    // The screens go while this navigation controller is still whole: their
    // teardown may still speak to it (a plan runner that watches it drops
    // its watch).
    for (const auto& child : m_children)
        child->m_parent = nullptr;
    QList<std::shared_ptr<ViewController>> screens;
    screens.swap(m_stack);
    QList<std::shared_ptr<ViewController>> children;
    children.swap(m_children);
    screens.clear();
    children.clear();
}

void NavigationController::loadView()
{
    auto* view = new QWidget;
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Qt::white);
    view->setPalette(palette);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar = new NavigationBar(view);
    m_bar->setVisible(!m_barHidden);
    m_content = new QWidget(view);
    m_content->installEventFilter(this);
    view->installEventFilter(this);
    layout->addWidget(m_bar);
    layout->addWidget(m_content, 1);
    connect(m_bar, &NavigationBar::backTapped, this, [this] { popViewControllerAnimated(true); });
    setView(view);
    layoutTop();
}

NavigationBar* NavigationController::navigationBar()
{
    view();
    return m_bar;
}

ViewController* NavigationController::topViewController() const
{
    return m_stack.isEmpty() ? nullptr : m_stack.last().get();
}

ViewController* NavigationController::visibleViewController() const
{
    ViewController* top = topViewController();
    if (top && top->presentedViewController())
        return top->presentedViewController();
    return top;
}

QList<ViewController*> NavigationController::childrenForAppearance() const
{
    if (ViewController* top = topViewController())
        return {top};
    return {};
}

void NavigationController::setNavigationBarHidden(bool hidden, bool)
{
    m_barHidden = hidden;
    if (m_bar)
        m_bar->setVisible(!hidden);
}

void NavigationController::refreshBar()
{
    if (!m_bar)
        return;
    ViewController* top = topViewController();
    m_bar->setTopItem(top ? top->navigationItem() : nullptr, m_stack.size() > 1);
}

void NavigationController::layoutTop()
{
    if (!m_content)
        return;
    ViewController* top = topViewController();
    for (const auto& controller : m_stack) {
        if (controller.get() != top && controller->isViewLoaded())
            controller->view()->hide();
    }
    if (top) {
        QWidget* topView = top->view();
        if (topView->parentWidget() != m_content)
            topView->setParent(m_content);
        topView->setGeometry(m_content->rect());
        topView->show();
    }
    refreshBar();
}

void NavigationController::finishTransition()
{
    if (m_transition)
        m_transition->finish();
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool animated)
{
    if (!controller || m_stack.contains(controller))
        return;
    finishTransition();
    ViewController* from = topViewController();
    addChildViewController(controller);
    m_stack.append(controller);
    showTop(from, Direction::Forward, animated, {});
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated)
{
    if (m_stack.size() <= 1)
        return nullptr;
    finishTransition();
    std::shared_ptr<ViewController> popped = m_stack.takeLast();
    showTop(popped.get(), Direction::Backward, animated, {popped});
    return popped;
}

QList<std::shared_ptr<ViewController>> NavigationController::popToViewController(ViewController* controller,
                                                                                 bool animated)
{
    int index = -1;
    for (int i = 0; i < m_stack.size(); ++i) {
        if (m_stack[i].get() == controller)
            index = i;
    }
    if (index < 0 || index == m_stack.size() - 1)
        return {};
    finishTransition();
    ViewController* from = topViewController();
    QList<std::shared_ptr<ViewController>> removed = m_stack.mid(index + 1);
    m_stack = m_stack.mid(0, index + 1);
    showTop(from, Direction::Backward, animated, removed);
    return removed;
}

QList<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated)
{
    if (m_stack.isEmpty())
        return {};
    return popToViewController(m_stack.first().get(), animated);
}

void NavigationController::setViewControllers(const QList<std::shared_ptr<ViewController>>& controllers,
                                              bool animated)
{
    finishTransition();
    ViewController* from = topViewController();
    QList<std::shared_ptr<ViewController>> removed;
    for (const auto& old : m_stack) {
        if (!controllers.contains(old))
            removed.append(old);
    }
    bool fromStays = false;
    for (const auto& controller : controllers) {
        if (controller.get() == from)
            fromStays = true;
        addChildViewController(controller);
    }
    m_stack = controllers;
    if (from == topViewController()) {
        for (const auto& old : removed)
            old->removeFromParentViewController();
        layoutTop();
        return;
    }
    showTop(from, fromStays ? Direction::Backward : Direction::Forward, animated, removed);
}

void NavigationController::focusTop()
{
    ViewController* top = topViewController();
    if (!top || !top->isViewLoaded() || !view()->isVisible())
        return;
    QWidget* topView = top->view();
    QWidget* window = topView->window();
    QWidget* focus = window->focusWidget();
    const auto inside = [](const QWidget* outer, const QWidget* w) { return w && (w == outer || outer->isAncestorOf(w)); };
    // A focus outside this navigation (an alert over the window, another
    // pane) stays where it is.
    if (focus && focus->isVisible() && !inside(view(), focus))
        return;
    const QPointer<QWidget> kept = m_focusOf.take(top);
    if (kept && kept->isVisible() && kept->isEnabled() && inside(topView, kept)) {
        kept->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (focus && focus->isVisible() && inside(topView, focus))
        return;
    // The focus left on the screen just gone, on a hidden widget, or on
    // the bar: nothing keeps it.
    if (focus)
        focus->clearFocus();
}

void NavigationController::showTop(ViewController* from, Direction direction, bool animated,
                                   QList<std::shared_ptr<ViewController>> removed)
{
    ViewController* to = topViewController();
    if (from != to && from) {
        // The focus leaves with the screen that goes, kept to come back
        // when it shows again.
        QWidget* focus = from->isViewLoaded() ? takeFocusFrom(from->view()) : nullptr;
        if (focus)
            m_focusOf.insert(from, focus);
        else
            m_focusOf.remove(from);
    }
    for (const auto& controller : removed)
        m_focusOf.remove(controller.get());
    auto finishRemoval = [this](const QList<std::shared_ptr<ViewController>>& list) {
        for (const auto& controller : list) {
            if (controller->parentViewController() == this)
                controller->removeFromParentViewController();
        }
    };
    const bool onScreen = appearance() == Appearance::Appeared;
    if (!m_content || !onScreen || !to) {
        if (from && from->isViewLoaded() && from != to)
            from->view()->hide();
        layoutTop();
        finishRemoval(removed);
        focusTop();
        return;
    }

    emit willShowViewController(to, animated);
    if (auto* delegate = m_delegate.get())
        delegate->navigationControllerWillShowViewController(this, to, animated);
    if (from && from != to)
        from->beginAppearanceTransition(false, animated);
    to->beginAppearanceTransition(true, animated);

    QWidget* toView = to->view();
    if (toView->parentWidget() != m_content)
        toView->setParent(m_content);
    const QRect area = m_content->rect();
    const int width = area.width();
    Transition::Move in{toView, QRect(), area};
    Transition::Move out;
    if (from && from != to && from->isViewLoaded()) {
        QWidget* fromView = from->view();
        if (direction == Direction::Forward) {
            in.from = area.translated(width, 0);
            out = {fromView, area, area.translated(-width / 3, 0)};
            toView->raise();
        } else {
            in.from = area.translated(-width / 3, 0);
            out = {fromView, area, area.translated(width, 0)};
            fromView->raise();
        }
    } else {
        in.from = area;
    }
    toView->setGeometry(animated ? in.from : area);
    toView->show();
    refreshBar();

    QPointer<ViewController> fromGuard(from != to ? from : nullptr);
    QPointer<ViewController> toGuard(to);
    m_transition = Transition::run(this, in, out, animated,
                                   [this, fromGuard, toGuard, animated, removed, finishRemoval] {
        if (fromGuard) {
            if (fromGuard->isViewLoaded() && fromGuard != topViewController())
                fromGuard->view()->hide();
            fromGuard->endAppearanceTransition();
        }
        if (toGuard)
            toGuard->endAppearanceTransition();
        finishRemoval(removed);
        layoutTop();
        focusTop();
        if (toGuard && toGuard == topViewController()) {
            if (auto* delegate = m_delegate.get())
                delegate->navigationControllerDidShowViewController(this, toGuard, animated);
            emit didShowViewController(toGuard, animated);
        }
    });
}

void NavigationController::viewWillAppear(bool animated)
{
    layoutTop();
    if (ViewController* top = topViewController()) {
        emit willShowViewController(top, animated);
        if (auto* delegate = m_delegate.get())
            delegate->navigationControllerWillShowViewController(this, top, animated);
    }
}

void NavigationController::viewDidAppear(bool animated)
{
    if (ViewController* top = topViewController()) {
        if (auto* delegate = m_delegate.get())
            delegate->navigationControllerDidShowViewController(this, top, animated);
        emit didShowViewController(top, animated);
    }
}

bool NavigationController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && event->type() == QEvent::Resize && !m_transition) {
        if (ViewController* top = topViewController(); top && top->isViewLoaded())
            top->view()->setGeometry(m_content->rect());
    }
    if (event->type() == QEvent::MouseButtonRelease && m_interactivePop && watched == view()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::BackButton) {
            popViewControllerAnimated(true);
            return true;
        }
    }
    return ViewController::eventFilter(watched, event);
}
