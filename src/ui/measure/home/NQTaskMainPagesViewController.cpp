/*
 * Fills a paging container with two child pages once its view has loaded. Each page is requested
 * from the storyboard first and constructed directly when that gives nothing.
 */
#include "ui/measure/home/NQTaskMainPagesViewController.h"

#include "platform/ui/Storyboard.h"
#include "ui/measure/widgets/NQPagesHostView.h"
#include "ui/measure/home/NQTaskMainViewController.h"
#include "ui/reports/NQReportMainController.h"

NQTaskMainPagesViewController::NQTaskMainPagesViewController()
{
    setTitle(QStringLiteral("功能入口"));
}

void NQTaskMainPagesViewController::loadView()
{
    createHost();
    setView(m_host);
}

void NQTaskMainPagesViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // A container that did not come from a storyboard has none of its own, so the main one is
    // used.
    Storyboard* board = storyboard() ? storyboard() : &Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
    std::shared_ptr<ViewController> menu =
        board->instantiateViewControllerWithIdentifier(NQTaskMainViewController::StoryboardIdentifier);
    if (!menu)
        menu = std::make_shared<NQTaskMainViewController>();
    std::shared_ptr<ViewController> reports = board->instantiateViewControllerWithIdentifier(ReportMenuIdentifier);
    if (!reports)
        reports = std::make_shared<NQReportMainController>();
    addChildViewController(menu);
    addChildViewController(reports);
    // List order is page order, so swapping these two would swap the screens.
    m_pages = {menu, reports};
    showPages();
}
