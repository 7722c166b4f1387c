/*
 * Shows a row of pages inside a host view and keeps a page control beside them. The order is
 * fixed: createHost makes the host and the control, the subclass fills m_pages, and showPages puts
 * a page controller into that host. After that a swipe makes the page controller ask this object
 * for the neighbouring page, while a change of the page control runs changePage, which sets the
 * named page on the controller. Both directions find their place by looking up the page's pointer
 * in m_pages.
 */
#include "ui/measure/home/NQPagesViewController.h"

#include "ui/measure/widgets/NQPagesHostView.h"

NQPagesViewController::~NQPagesViewController()
{
    // The page controller is shared, so another holder may keep it past this object: its raw
    // pointers back to here are cleared. It is null when showPages never ran.
    if (m_pageController) {
        m_pageController->setDataSource(nullptr);
        m_pageController->setDelegate(nullptr);
    }
}

void NQPagesViewController::createHost()
{
    m_host = new NQPagesHostView;
    m_pageControl = new PageControl(m_host);
    m_pageControl->setObjectName(QStringLiteral("pageControl"));
    m_pageControl->setNumberOfPages(2);
    m_host->setPageControl(m_pageControl);
}

void NQPagesViewController::showPages()
{
    m_pageController = std::make_shared<PageViewController>();
    m_pageController->setDelegate(this);
    m_pageController->setDataSource(this);
    // The page control lies over the bottom of the pages: what they show
    // scrolls above it, never under it.
    m_pageController->setPageBottomInset(NQPagesHostView::PageControlHeight);
    m_pageController->view()->setGeometry(view()->rect());

    // Set before the connection below, so this first value does not reach changePage.
    m_pageControl->setCurrentPage(0);
    connect(m_pageControl, &PageControl::valueChanged, this, &NQPagesViewController::changePage);

    if (!m_pages.isEmpty())
        m_pageController->setViewControllers({m_pages.first()}, PageViewController::NavigationDirection::Forward, false);

    addChildViewController(m_pageController);
    m_pageController->view()->setParent(m_host);
    m_host->setPagesView(m_pageController->view());
    m_pageController->view()->show();
    // Reparenting put the pages on top of the older page control; lowering them brings it back
    // into sight.
    m_pageController->view()->lower();
}

int NQPagesViewController::indexOfPage(ViewController* page) const
{
    for (int i = 0; i < m_pages.size(); ++i) {
        if (m_pages.at(i).get() == page)
            return i;
    }
    return -1;
}

std::shared_ptr<ViewController> NQPagesViewController::pageViewControllerViewControllerAfterViewController(
    PageViewController*, ViewController* viewController)
{
    const int index = indexOfPage(viewController);
    m_pageControl->setCurrentPage(m_pageControl->currentPage() + 1);
    if (index >= 0 && index < m_pages.size() - 1)
        return m_pages.at(index + 1);
    return nullptr;
}

std::shared_ptr<ViewController> NQPagesViewController::pageViewControllerViewControllerBeforeViewController(
    PageViewController*, ViewController* viewController)
{
    const int index = indexOfPage(viewController);
    m_pageControl->setCurrentPage(m_pageControl->currentPage() - 1);
    if (index > 0)
        return m_pages.at(index - 1);
    return nullptr;
}

void NQPagesViewController::changePage()
{
    if (m_pages.isEmpty() || !m_pageController)
        return;
    const QList<ViewController*> shown = m_pageController->viewControllers();
    const int shownIndex = shown.isEmpty() ? -1 : indexOfPage(shown.first());
    const int target = m_pageControl->currentPage();
    // The control counts two pages whatever m_pages holds, so a target without a page changes
    // nothing.
    if (target < 0 || target >= m_pages.size())
        return;
    // From page 0 to page 1, 0 < 1 gives Forward. With nothing shown the index is -1, so the first
    // turn is also Forward.
    const auto direction = shownIndex < target ? PageViewController::NavigationDirection::Forward
                                               : PageViewController::NavigationDirection::Reverse;
    m_pageController->setViewControllers({m_pages.at(target)}, direction, false);
}
