// Pages side by side, one in front, changed by a horizontal swipe (a mouse
// drag on the desktop) or from code. On each swipe the data source is asked
// for the page before or after the one in front (even when the swipe then
// finds none); the delegate hears when a change has finished. The page in
// front is this controller's child and appears and disappears with it.
#pragma once

#include "platform/ui/ViewController.h"
#include "platform/ui/WeakDelegate.h"

#include <QPoint>

class PageViewController;

class PageViewControllerDataSource {
public:
    virtual ~PageViewControllerDataSource() = default;
    virtual std::shared_ptr<ViewController> pageViewControllerViewControllerBeforeViewController(
        PageViewController* pageViewController, ViewController* viewController) = 0;
    virtual std::shared_ptr<ViewController> pageViewControllerViewControllerAfterViewController(
        PageViewController* pageViewController, ViewController* viewController) = 0;
};

class PageViewControllerDelegate {
public:
    virtual ~PageViewControllerDelegate() = default;
    virtual void pageViewControllerDidFinishAnimating(PageViewController* pageViewController, bool finished,
                                                      const QList<ViewController*>& previousViewControllers,
                                                      bool completed) {}
};

class PageViewController : public ViewController {
    Q_OBJECT
public:
    enum class NavigationDirection { Forward, Reverse };

    PageViewController();

    // Neither is kept alive (see WeakDelegate).
    void setDataSource(PageViewControllerDataSource* dataSource) { m_dataSource = dataSource; }
    void setDelegate(PageViewControllerDelegate* delegate) { m_delegate = delegate; }

    // Shows the first controller of the list (one page at a time).
    void setViewControllers(const QList<std::shared_ptr<ViewController>>& controllers, NavigationDirection direction,
                            bool animated, std::function<void(bool finished)> completion = {});
    QList<ViewController*> viewControllers() const;

    // A band at the bottom of every page where the container lays its own
    // controls over the pages (the page dots): a page whose view is a
    // ScrollView keeps its content and its indicator above it.
    int pageBottomInset() const { return m_pageBottomInset; }
    void setPageBottomInset(int inset);

    // What a swipe does: asks the data source, shows the page it gives and
    // tells the delegate. Returns whether the page changed.
    bool swipeForward();
    bool swipeBackward();

protected:
    void loadView() override;
    QList<ViewController*> childrenForAppearance() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show(std::shared_ptr<ViewController> page, NavigationDirection direction, bool animated,
              std::function<void()> done);
    bool swipe(NavigationDirection direction);

    WeakDelegate<PageViewControllerDataSource> m_dataSource;
    WeakDelegate<PageViewControllerDelegate> m_delegate;
    std::shared_ptr<ViewController> m_page;
    QPointer<Transition> m_transition;
    QPoint m_pressAt;
    bool m_pressed = false;
    int m_pageBottomInset = 0;
};
