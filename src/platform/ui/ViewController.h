// The base of every screen. A view controller owns one view, a QWidget that
// it builds on first use (loadView, then viewDidLoad), and is told each time
// that view appears or disappears (viewWillAppear, viewDidAppear,
// viewWillDisappear, viewDidDisappear). It knows the containers it sits in:
// its parent (a navigation or page view controller), the navigation
// controller above it, the storyboard it came from, and the controller it
// presented modally or that presented it.
//
// Ownership: controllers are held by std::shared_ptr. A container keeps its
// children alive, a presenter keeps what it presented alive; a controller
// that leaves a container stays alive until the transition that removed it
// is over and the event loop has turned once, so a screen may pop itself
// from inside one of its own handlers. Timers and delayed calls that use the
// controller as their context object never run after it is gone.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

class NavigationController;
class NavigationItem;
class Storyboard;
class StoryboardSegue;
class Transition;

class ViewController : public QObject, public std::enable_shared_from_this<ViewController> {
    Q_OBJECT
public:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    ViewController();
    ~ViewController() override;

    // The view, loaded on first use.
    QWidget* view();
    bool isViewLoaded() const { return !m_view.isNull(); }

    // The title; also the navigation item's title.
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    NavigationItem* navigationItem();

    Appearance appearance() const { return m_appearance; }
    // True between viewDidAppear and viewWillDisappear.
    bool isAppeared() const { return m_appearance == Appearance::Appeared; }

    ViewController* parentViewController() const { return m_parent; }
    // The nearest navigation controller among the containers above.
    NavigationController* navigationController() const;
    QList<std::shared_ptr<ViewController>> childViewControllers() const { return m_children; }
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    void removeFromParentViewController();

    // The storyboard this controller was made from and its identifier there.
    Storyboard* storyboard() const;
    QString storyboardIdentifier() const { return m_storyboardIdentifier; }

    // Modal presentation: the presented controller's view covers the view of
    // the outermost container of this controller, sliding up when animated.
    // The completion runs when the presented view has appeared. While it
    // covers them, the covered screen's controls take neither the focus
    // nor the keys; they do again once the dismissal starts.
    void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                               std::function<void()> completion = {});
    // Called on a presenter it dismisses what it presented; called on a
    // presented controller it asks its presenter. The completion runs when
    // the presented view is gone.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const { return m_presented.get(); }
    ViewController* presentingViewController() const { return m_presenting; }

    // Runs the storyboard segue of that identifier from this controller:
    // makes the destination, lets prepareForSegue() set it up, then pushes it
    // on the navigation controller (or presents it, as the segue says).
    // Returns false, with a warning, for an unknown identifier.
    bool performSegueWithIdentifier(const QString& identifier, const QVariant& sender = QVariant());
    virtual void prepareForSegue(StoryboardSegue& segue, const QVariant& sender);

    // Appearance calls sent by containers (and by the window); they call the
    // hooks below and pass the calls on to childrenForAppearance().
    void beginAppearanceTransition(bool isAppearing, bool animated);
    void endAppearanceTransition();

protected:
    // Builds the view; the default is an empty white widget. An override
    // calls setView().
    virtual void loadView();
    void setView(QWidget* view);
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    // The children that appear and disappear with this controller: by
    // default every child; containers name the ones on screen.
    virtual QList<ViewController*> childrenForAppearance() const;

    // Keeps controllers alive until the event loop has turned once.
    void releaseLater(QList<std::shared_ptr<ViewController>> controllers);

    // A screen that goes or is covered lets go of the keyboard focus: left
    // on it, Qt would hand it on when the screen hides (often to a control
    // of the new screen: a field that then keeps the keys that should
    // scroll it), or a covered field would go on taking the keys. Gives
    // the widget of view that had the focus (now cleared), or null.
    static QWidget* takeFocusFrom(QWidget* view);
    // Gives the focus back to a widget that had it, when it can take it
    // and nothing outside `leaving` holds the focus now.
    static void giveFocusBack(QWidget* widget, QWidget* leaving);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class Storyboard;
    friend class NavigationController;
    friend class PageViewController;

    ViewController* outermostContainer();
    // A controller presented over this one while it was off screen: it
    // appears (and this one disappears) once this one has appeared.
    void showControllerPresentedOffScreen();
    void setParentViewController(ViewController* parent) { m_parent = parent; }
    // While this presented controller covers its presenter's screen, the
    // covered widgets (the covered view's children other than this view)
    // are disabled, so that neither Tab nor a shortcut nor code reaches a
    // control the tester cannot see; unblockCovered() enables again those
    // it disabled.
    void blockCovered();
    void unblockCovered();

    QPointer<QWidget> m_view;
    bool m_loading = false;
    QString m_title;
    NavigationItem* m_navigationItem = nullptr;
    Appearance m_appearance = Appearance::Disappeared;
    bool m_transitionAnimated = false;
    QList<ViewController*> m_forwardedAppearance;

    ViewController* m_parent = nullptr;
    QList<std::shared_ptr<ViewController>> m_children;

    QString m_storyboardName;
    QString m_storyboardIdentifier;

    std::shared_ptr<ViewController> m_presented;
    ViewController* m_presenting = nullptr;
    QPointer<QWidget> m_coveredView; // the view a presented controller covers
    QPointer<QWidget> m_coveredFocus; // the covered view's focus, back on dismissal
    ViewController* m_coveredController = nullptr;
    QList<QPointer<QWidget>> m_blockedWidgets; // disabled by blockCovered()
    bool m_dismissing = false;
    QPointer<Transition> m_modalTransition;
};
