// A screen of two pages side by side, changed by a swipe or with the page
// control under them. The screen makes its own pages (and any button beside
// the page control); this class holds them, keeps the page control in step
// with the swipes and turns to the page the control names.
#pragma once

#include "platform/ui/PageControl.h"
#include "platform/ui/PageViewController.h"
#include "platform/ui/ViewController.h"

#include <QList>
#include <QPointer>
#include <memory>

class NQPagesHostView;

class NQPagesViewController : public ViewController,
                              public PageViewControllerDataSource,
                              public PageViewControllerDelegate {
    Q_OBJECT
public:
    ~NQPagesViewController() override;

    // Turns to the page the page control shows.
    void changePage();

    std::shared_ptr<ViewController> pageViewControllerViewControllerBeforeViewController(
        PageViewController* pageViewController, ViewController* viewController) override;
    std::shared_ptr<ViewController> pageViewControllerViewControllerAfterViewController(
        PageViewController* pageViewController, ViewController* viewController) override;

    PageControl* pageControl() const { return m_pageControl; }
    QList<std::shared_ptr<ViewController>> pages() const { return m_pages; }
    PageViewController* pageController() const { return m_pageController.get(); }

protected:
    NQPagesViewController() = default;

    // Makes the host view and its two-dot page control; the screen adds to
    // m_host what it needs and sets it as its view.
    void createHost();
    // Puts the page controller (showing m_pages' first page, if any) into the
    // host, under the page control. Called from viewDidLoad once m_pages is set.
    void showPages();
    int indexOfPage(ViewController* page) const;

    QPointer<PageControl> m_pageControl;
    NQPagesHostView* m_host = nullptr;
    QList<std::shared_ptr<ViewController>> m_pages;
    std::shared_ptr<PageViewController> m_pageController;
};
