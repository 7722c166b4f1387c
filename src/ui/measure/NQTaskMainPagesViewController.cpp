/*
 * Hosts two menus in a page view controller and keeps a page control in step with it. A swipe asks
 * this class for the neighbour of the shown page, which also moves the control; a change made on
 * the control goes through changePage(), which puts the matching page on show. Both ways rely on
 * the position of a page in m_pages being its number on the control.
 */
#include "ui/measure/NQTaskMainPagesViewController.h"

#include "platform/ui/PageControl.h"
#include "platform/ui/Storyboard.h"
#include "ui/measure/NQPagesHostView.h"
#include "ui/measure/NQTaskMainViewController.h"
#include "ui/reports/NQReportMainController.h"

NQTaskMainPagesViewController::NQTaskMainPagesViewController()
{
    setTitle(QStringLiteral("功能入口"));
}

NQTaskMainPagesViewController::~NQTaskMainPagesViewController()
{
    // The page controller is shared and may outlive this object, so its pointers back to it are
    // cleared first.
    if (m_pageController) {
        m_pageController->setDataSource(nullptr);
        m_pageController->setDelegate(nullptr);
    }
}

void NQTaskMainPagesViewController::loadView()
{
    m_host = new NQPagesHostView;
    m_pageControl = new PageControl(m_host);
    m_pageControl->setObjectName(QStringLiteral("pageControl"));
    // Must equal the number of entries that viewDidLoad() puts in m_pages.
    m_pageControl->setNumberOfPages(2);
    m_host->setPageControl(m_pageControl);
    setView(m_host);
}

void NQTaskMainPagesViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    Storyboard* board = storyboard() ? storyboard() : &Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
    std::shared_ptr<ViewController> menu =
        board->instantiateViewControllerWithIdentifier(NQTaskMainViewController::StoryboardIdentifier);
    // A storyboard that yields no controller for the identifier still leaves a usable page, made
    // directly.
    if (!menu)
        menu = std::make_shared<NQTaskMainViewController>();
    std::shared_ptr<ViewController> reports = board->instantiateViewControllerWithIdentifier(ReportMenuIdentifier);
    if (!reports)
        reports = std::make_shared<NQReportMainController>();
    addChildViewController(menu);
    addChildViewController(reports);
    // The order fixes the page numbers: the menu is 0, the reports are 1.
    m_pages = {menu, reports};

    m_pageController = std::make_shared<PageViewController>();
    m_pageController->setDelegate(this);
    m_pageController->setDataSource(this);
    m_pageController->view()->setGeometry(view()->rect());

    // Set before the signal is connected, so this first value cannot call changePage() while no
    // page is on show.
    m_pageControl->setCurrentPage(0);
    connect(m_pageControl, &PageControl::valueChanged, this, &NQTaskMainPagesViewController::changePage);

    m_pageController->setViewControllers({m_pages.first()}, PageViewController::NavigationDirection::Forward, false);

    addChildViewController(m_pageController);
    m_pageController->view()->setParent(m_host);
    m_host->setPagesView(m_pageController->view());
    // Qt hides a widget when its parent changes, so the view has to be shown again.
    m_pageController->view()->show();
    // Keeps the pages beneath the page control, which shares the same host.
    m_pageController->view()->lower();
}

// Compares by identity and gives -1 for a controller that is not one of the pages, or for null.
int NQTaskMainPagesViewController::indexOfPage(ViewController* page) const
{
    for (int i = 0; i < m_pages.size(); ++i) {
        if (m_pages.at(i).get() == page)
            return i;
    }
    return -1;
}

std::shared_ptr<ViewController> NQTaskMainPagesViewController::pageViewControllerViewControllerAfterViewController(
    PageViewController*, ViewController* viewController)
{
    const int index = indexOfPage(viewController);
    m_pageControl->setCurrentPage(m_pageControl->currentPage() + 1);
    // From page 0 this gives page 1; the last page and an unknown one (-1) have nothing after
    // them.
    if (index >= 0 && index < m_pages.size() - 1)
        return m_pages.at(index + 1);
    return nullptr;
}

std::shared_ptr<ViewController> NQTaskMainPagesViewController::pageViewControllerViewControllerBeforeViewController(
    PageViewController*, ViewController* viewController)
{
    const int index = indexOfPage(viewController);
    m_pageControl->setCurrentPage(m_pageControl->currentPage() - 1);
    // One test covers both the first page (0) and an unknown one (-1).
    if (index > 0)
        return m_pages.at(index - 1);
    return nullptr;
}

void NQTaskMainPagesViewController::changePage()
{
    const QList<ViewController*> shown = m_pageController->viewControllers();
    const int shownIndex = shown.isEmpty() ? -1 : indexOfPage(shown.first());
    const int target = m_pageControl->currentPage();
    // The list must not be read with a number outside it.
    if (target < 0 || target >= m_pages.size())
        return;
    // From page 0 to 1 the move is forward, from 1 to 0 it is reverse. With nothing on show the
    // index is -1, so any target counts as forward.
    const auto direction = shownIndex < target ? PageViewController::NavigationDirection::Forward
                                               : PageViewController::NavigationDirection::Reverse;
    m_pageController->setViewControllers({m_pages.at(target)}, direction, false);
}
