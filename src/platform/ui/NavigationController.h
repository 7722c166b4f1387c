// A stack of screens with a navigation bar: push and pop (animated or not),
// the top screen, the back button, the top screen's title and bar items,
// and a delegate plus signals that report each screen about to be shown and
// each screen shown. Plan runners watch didShowViewController to start a
// test when its screen is on top and to go on when it is popped.
//
// Order of one push or pop while the navigation controller is on screen:
// willShow (delegate, then signal), viewWillDisappear of the old top,
// viewWillAppear of the new one, the slide, then from the event loop
// viewDidDisappear, viewDidAppear and didShow (delegate, then signal). Off
// screen the stack changes without those calls; when the navigation
// controller itself appears, its top screen gets them.
#pragma once

#include <QHash>
#include <QPointer>

#include "platform/ui/ViewController.h"
#include "platform/ui/WeakDelegate.h"

class NavigationBar;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void navigationControllerWillShowViewController(NavigationController* navigationController,
                                                            ViewController* viewController, bool animated) {}
    virtual void navigationControllerDidShowViewController(NavigationController* navigationController,
                                                           ViewController* viewController, bool animated) {}
};

class NavigationController : public ViewController {
    Q_OBJECT
public:
    explicit NavigationController(const std::shared_ptr<ViewController>& rootViewController = nullptr);
    ~NavigationController() override;

    QList<std::shared_ptr<ViewController>> viewControllers() const { return m_stack; }
    void setViewControllers(const QList<std::shared_ptr<ViewController>>& controllers, bool animated);
    ViewController* topViewController() const;
    // The presented controller of the top screen when there is one, else the top.
    ViewController* visibleViewController() const;

    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // Returns the popped controller (null when only the root is left).
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    QList<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    QList<std::shared_ptr<ViewController>> popToViewController(ViewController* controller, bool animated);

    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    NavigationBar* navigationBar();

    // Going back with the mouse's back button (our stand-in for the
    // interactive back swipe); on by default.
    bool isInteractivePopGestureEnabled() const { return m_interactivePop; }
    void setInteractivePopGestureEnabled(bool enabled) { m_interactivePop = enabled; }

    // Not kept alive (see WeakDelegate).
    NavigationControllerDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(NavigationControllerDelegate* delegate) { m_delegate = delegate; }

    bool isInTransition() const { return !m_transition.isNull(); }

signals:
    void willShowViewController(ViewController* viewController, bool animated);
    void didShowViewController(ViewController* viewController, bool animated);

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    QList<ViewController*> childrenForAppearance() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Direction { Forward, Backward };
    void showTop(ViewController* from, Direction direction, bool animated,
                 QList<std::shared_ptr<ViewController>> removed);
    void finishTransition();
    void refreshBar();
    void layoutTop();
    // The keys go to the screen in front once it shows: the focus it had
    // when it was left comes back; else nothing keeps the focus, so the
    // keys reach the scroll view in front (ScrollView).
    void focusTop();

    QList<std::shared_ptr<ViewController>> m_stack;
    QHash<const ViewController*, QPointer<QWidget>> m_focusOf;
    WeakDelegate<NavigationControllerDelegate> m_delegate;
    NavigationBar* m_bar = nullptr;
    QWidget* m_content = nullptr;
    QPointer<Transition> m_transition;
    bool m_barHidden = false;
    bool m_interactivePop = true;
};
