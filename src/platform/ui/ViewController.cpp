#include "platform/ui/ViewController.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Transition.h"

#include <QDebug>
#include <QEvent>
#include <QTimer>
#include <QLoggingCategory>

#include <utility>

Q_LOGGING_CATEGORY(lcViewController, "plenvix.ui")

ViewController::ViewController() = default;

ViewController::~ViewController()
{
    for (const auto& child : m_children)
        child->m_parent = nullptr;
    if (m_presented)
        m_presented->m_presenting = nullptr;
    // Gone while still presented (its presenter went): what it covered
    // takes the keys again.
    unblockCovered();
    if (m_view)
        delete m_view.data();
}

QWidget* ViewController::view()
{
    if (!m_view && !m_loading) {
        m_loading = true;
        loadView();
        if (!m_view)
            setView(new QWidget);
        m_loading = false;
        viewDidLoad();
    }
    return m_view.data();
}

void ViewController::loadView()
{
    auto* view = new QWidget;
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Qt::white);
    view->setPalette(palette);
    setView(view);
}

void ViewController::setView(QWidget* view)
{
    if (m_view && m_view != view)
        delete m_view.data();
    m_view = view;
}

void ViewController::setTitle(const QString& title)
{
    m_title = title;
    navigationItem()->setTitle(title);
}

NavigationItem* ViewController::navigationItem()
{
    if (!m_navigationItem)
        m_navigationItem = new NavigationItem(this);
    return m_navigationItem;
}

NavigationController* ViewController::navigationController() const
{
    for (ViewController* p = m_parent; p; p = p->m_parent) {
        if (auto* nav = qobject_cast<NavigationController*>(p))
            return nav;
    }
    return nullptr;
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child)
{
    if (!child || child.get() == this || m_children.contains(child))
        return;
    if (child->m_parent)
        child->removeFromParentViewController();
    m_children.append(child);
    child->m_parent = this;
}

void ViewController::removeFromParentViewController()
{
    ViewController* parent = m_parent;
    if (!parent)
        return;
    std::shared_ptr<ViewController> self;
    for (const auto& child : parent->m_children) {
        if (child.get() == this)
            self = child;
    }
    parent->m_children.removeAll(self);
    m_parent = nullptr;
    if (self)
        parent->releaseLater({self});
}

Storyboard* ViewController::storyboard() const
{
    if (m_storyboardName.isEmpty())
        return nullptr;
    return &Storyboard::storyboardWithName(m_storyboardName);
}

QList<ViewController*> ViewController::childrenForAppearance() const
{
    QList<ViewController*> list;
    for (const auto& child : m_children)
        list.append(child.get());
    return list;
}

void ViewController::beginAppearanceTransition(bool isAppearing, bool animated)
{
    if (isAppearing) {
        if (m_appearance == Appearance::Appeared || m_appearance == Appearance::Appearing)
            return;
        view();
        m_appearance = Appearance::Appearing;
        m_transitionAnimated = animated;
        viewWillAppear(animated);
    } else {
        if (m_appearance == Appearance::Disappeared || m_appearance == Appearance::Disappearing)
            return;
        m_appearance = Appearance::Disappearing;
        m_transitionAnimated = animated;
        viewWillDisappear(animated);
    }
    m_forwardedAppearance = childrenForAppearance();
    for (ViewController* child : m_forwardedAppearance)
        child->beginAppearanceTransition(isAppearing, animated);
}

void ViewController::endAppearanceTransition()
{
    const QList<ViewController*> children = m_forwardedAppearance;
    m_forwardedAppearance.clear();
    if (m_appearance == Appearance::Appearing) {
        m_appearance = Appearance::Appeared;
        viewDidAppear(m_transitionAnimated);
    } else if (m_appearance == Appearance::Disappearing) {
        m_appearance = Appearance::Disappeared;
        viewDidDisappear(m_transitionAnimated);
    } else {
        return;
    }
    // Children may have changed during the transition (a push while the
    // container was still appearing): a child that left ends disappeared,
    // a child that came goes through the same transition as this one.
    const bool appeared = m_appearance == Appearance::Appeared;
    const QList<ViewController*> current = childrenForAppearance();
    for (ViewController* child : children) {
        if (current.contains(child)) {
            child->endAppearanceTransition();
        } else if (child->m_appearance != Appearance::Disappeared) {
            child->beginAppearanceTransition(false, false);
            child->endAppearanceTransition();
        }
    }
    for (ViewController* child : current) {
        if (!children.contains(child)) {
            child->beginAppearanceTransition(appeared, false);
            child->endAppearanceTransition();
        }
    }
    if (appeared)
        showControllerPresentedOffScreen();
}

void ViewController::showControllerPresentedOffScreen()
{
    // The presenter is this controller or one of the controllers it contains.
    QList<ViewController*> pending{this};
    while (!pending.isEmpty()) {
        ViewController* presenter = pending.takeLast();
        const std::shared_ptr<ViewController> presented = presenter->m_presented;
        if (presented && presented->m_coveredController == this && !presented->m_dismissing
            && presented->m_appearance == Appearance::Disappeared) {
            beginAppearanceTransition(false, false);
            presented->beginAppearanceTransition(true, false);
            endAppearanceTransition();
            presented->endAppearanceTransition();
            return;
        }
        for (const std::shared_ptr<ViewController>& child : presenter->m_children)
            pending.append(child.get());
    }
}

void ViewController::releaseLater(QList<std::shared_ptr<ViewController>> controllers)
{
    if (controllers.isEmpty())
        return;
    QTimer::singleShot(0, this, [held = std::move(controllers)] {});
}

ViewController* ViewController::outermostContainer()
{
    ViewController* top = this;
    while (top->m_parent)
        top = top->m_parent;
    return top;
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion)
{
    if (!controller || controller.get() == this)
        return;
    if (m_presented) {
        qCWarning(lcViewController) << "ViewController: already presenting a controller; the new one is not shown";
        return;
    }
    if (controller->m_parent)
        controller->removeFromParentViewController();

    ViewController* covered = outermostContainer();
    QWidget* host = covered->view();
    m_presented = controller;
    controller->m_presenting = this;
    controller->m_coveredView = host;
    controller->m_coveredController = covered;

    controller->m_coveredFocus = takeFocusFrom(host);
    QWidget* incoming = controller->view();
    incoming->setParent(host);
    host->installEventFilter(controller.get());
    const QRect end = host->rect();
    const QRect start = end.translated(0, end.height());
    incoming->setGeometry(animated ? start : end);
    incoming->raise();
    incoming->show();

    const bool visible = covered->m_appearance == Appearance::Appeared
        || covered->m_appearance == Appearance::Appearing;
    if (visible) {
        covered->beginAppearanceTransition(false, animated);
        controller->beginAppearanceTransition(true, animated);
    }
    QPointer<ViewController> coveredGuard(covered);
    std::weak_ptr<ViewController> weak = controller;
    controller->m_modalTransition = Transition::run(
        this, {incoming, start, end}, {}, animated,
        [coveredGuard, weak, visible, completion = std::move(completion)] {
            auto presented = weak.lock();
            // The covered view may have been resized while the transition
            // ran (a presentation made before the window was laid out).
            if (presented && presented->m_view && presented->m_coveredView)
                presented->m_view->setGeometry(presented->m_coveredView->rect());
            // Covered now: the screen beneath takes no focus and no keys.
            // Not before, as a disabled screen may look different while
            // the presented view slides over it.
            if (presented && !presented->m_dismissing)
                presented->blockCovered();
            if (visible) {
                if (coveredGuard)
                    coveredGuard->endAppearanceTransition();
                if (presented)
                    presented->endAppearanceTransition();
            }
            if (completion)
                completion();
        });
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion)
{
    if (!m_presented) {
        if (m_presenting)
            m_presenting->dismissViewControllerAnimated(animated, std::move(completion));
        return;
    }
    std::shared_ptr<ViewController> presented = m_presented;
    if (presented->m_dismissing)
        return;
    if (presented->m_modalTransition)
        presented->m_modalTransition->finish();
    // Whatever the presented controller itself presents goes first.
    if (presented->m_presented)
        presented->dismissViewControllerAnimated(false);
    presented->m_dismissing = true;
    // The covered screen comes back into view as it looked, and takes the
    // keys again.
    presented->unblockCovered();

    ViewController* covered = presented->m_coveredController;
    const bool visible = presented->m_appearance == Appearance::Appeared
        || presented->m_appearance == Appearance::Appearing;
    if (visible) {
        presented->beginAppearanceTransition(false, animated);
        if (covered)
            covered->beginAppearanceTransition(true, animated);
    }
    QWidget* outgoing = presented->view();
    const QRect start = outgoing->geometry();
    const QRect end = start.translated(0, start.height());
    QPointer<ViewController> coveredGuard(covered);
    QPointer<ViewController> self(this);
    presented->m_modalTransition = Transition::run(
        this, {}, {outgoing, start, end}, animated,
        [self, presented, coveredGuard, visible, completion = std::move(completion)] {
            if (presented->m_view)
                presented->m_view->hide();
            if (presented->m_coveredView)
                presented->m_coveredView->removeEventFilter(presented.get());
            giveFocusBack(presented->m_coveredFocus, presented->m_view);
            presented->m_coveredFocus = nullptr;
            if (visible) {
                presented->endAppearanceTransition();
                if (coveredGuard)
                    coveredGuard->endAppearanceTransition();
            }
            presented->m_dismissing = false;
            presented->m_presenting = nullptr;
            presented->m_coveredController = nullptr;
            if (self && self->m_presented == presented) {
                self->m_presented.reset();
                self->releaseLater({presented});
            }
            if (completion)
                completion();
        });
}

void ViewController::blockCovered()
{
    QWidget* host = m_coveredView.data();
    if (!host || !m_view || !m_blockedWidgets.isEmpty())
        return;
    // The presented view is a child of the covered view, which therefore
    // stays enabled; its other children are disabled. A child disabled on
    // its own is left alone and stays disabled afterwards. Children added
    // later to a disabled widget are disabled with it.
    const QList<QWidget*> children = host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (child == m_view || child->isWindow() || child->testAttribute(Qt::WA_ForceDisabled))
            continue;
        m_blockedWidgets.append(child);
        child->setEnabled(false);
    }
}

void ViewController::unblockCovered()
{
    const QList<QPointer<QWidget>> blocked = std::exchange(m_blockedWidgets, {});
    for (const QPointer<QWidget>& child : blocked) {
        if (child)
            child->setEnabled(true);
    }
}

QWidget* ViewController::takeFocusFrom(QWidget* view)
{
    if (!view)
        return nullptr;
    QWidget* focus = view->window()->focusWidget();
    if (!focus || (focus != view && !view->isAncestorOf(focus)))
        return nullptr;
    focus->clearFocus();
    return focus;
}

void ViewController::giveFocusBack(QWidget* widget, QWidget* leaving)
{
    if (!widget || !widget->isVisible() || !widget->isEnabled())
        return;
    QWidget* focus = widget->window()->focusWidget();
    if (focus && focus->isVisible() && !(leaving && (focus == leaving || leaving->isAncestorOf(focus))))
        return;
    widget->setFocus(Qt::OtherFocusReason);
}

bool ViewController::performSegueWithIdentifier(const QString& identifier, const QVariant& sender)
{
    Storyboard* board = storyboard();
    if (!board)
        board = &Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
    return board->performSegue(this, identifier, sender);
}

void ViewController::prepareForSegue(StoryboardSegue&, const QVariant&)
{
}

bool ViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_coveredView && event->type() == QEvent::Resize && m_view && !m_modalTransition)
        m_view->setGeometry(m_coveredView->rect());
    return QObject::eventFilter(watched, event);
}
