// The function entry: two pages side by side, the test menu (page 0) and
// the report menu (page 1), changed by a swipe or with the page control
// under them. Both pages are built once, when the view loads, and live as
// long as the container.
#pragma once

#include "platform/ui/PageControl.h"
#include "platform/ui/PageViewController.h"
#include "platform/ui/ViewController.h"

#include <QList>
#include <QPointer>
#include <memory>

class NQPagesHostView;

class NQTaskMainPagesViewController : public ViewController,
                                      public PageViewControllerDataSource,
                                      public PageViewControllerDelegate {
    Q_OBJECT
public:
    static inline const QString StoryboardIdentifier = QStringLiteral("FunctionEntryVID");
    static inline const QString ReportMenuIdentifier = QStringLiteral("NQReportMainController");

    NQTaskMainPagesViewController();
    ~NQTaskMainPagesViewController() override;

    void changePage();

    std::shared_ptr<ViewController> pageViewControllerViewControllerBeforeViewController(
        PageViewController* pageViewController, ViewController* viewController) override;
    std::shared_ptr<ViewController> pageViewControllerViewControllerAfterViewController(
        PageViewController* pageViewController, ViewController* viewController) override;

    PageControl* pageControl() const { return m_pageControl; }
    QList<std::shared_ptr<ViewController>> pages() const { return m_pages; }
    PageViewController* pageController() const { return m_pageController.get(); }

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    int indexOfPage(ViewController* page) const;

    QPointer<PageControl> m_pageControl;
    NQPagesHostView* m_host = nullptr;
    QList<std::shared_ptr<ViewController>> m_pages;
    std::shared_ptr<PageViewController> m_pageController;
};
