/*
 * Joins a target selection page and a result list for one task type into a pager, and passes the
 * button and sheet actions on to the selection page. The type must be set before the view loads,
 * because viewDidLoad reads it to fill m_pages and a later change would not reach the pages. Index
 * 0 of m_pages is the selection and index 1 the results; the accessors and the paging callback
 * rely on that order.
 */
#include "ui/measure/home/NQTaskSessionPagesViewController.h"

#include "platform/ui/ActionSheet.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Storyboard.h"
#include "ui/measure/widgets/NQPagesHostView.h"
#include "ui/measure/home/NQSessionSelectionViewController.h"
#include "ui/measure/home/NQTestTypeTitles.h"
#include "ui/reports/NQReportListViewController.h"

#include <QPushButton>

QString NQTaskSessionPagesViewController::titleForType(int type)
{
    return NQTestTypeTitles::titleForType(type);
}

NQTaskSessionPagesViewController::NQTaskSessionPagesViewController() = default;

bool NQTaskSessionPagesViewController::hasPages(int type)
{
    return NQTestTypeTitles::hasPages(type);
}

void NQTaskSessionPagesViewController::loadView()
{
    // The host comes first, since the button is made as its child and then placed in its corner.
    createHost();
    m_actionButton = new QPushButton(QStringLiteral("•••"), m_host);
    m_actionButton->setObjectName(QStringLiteral("actionButton"));
    m_actionButton->setFlat(true);
    // Reached by Tab (Space or Return opens the menu), not focused by a tap.
    m_actionButton->setFocusPolicy(Qt::TabFocus);
    m_actionButton->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #007aff; font-weight: bold; }"));
    connect(m_actionButton, &QPushButton::clicked, this, [this] {
        // The sheet is placed in the view's coordinates. mapTo needs an ancestor of the button,
        // which holds because m_host becomes the view.
        const QWidget* button = m_actionButton;
        showActionSheet(m_actionButton, button->mapTo(view(), QPoint(0, 0)));
    });
    m_host->setCornerButton(m_actionButton);
    setView(m_host);
}


void NQTaskSessionPagesViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // A title set before loading is kept; otherwise the type names the screen, so type 4 gives
    // "网页浏览".
    if (title().isEmpty())
        setTitle(titleForType(m_taskType));

    Storyboard* board = storyboard() ? storyboard() : &Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
    std::shared_ptr<ViewController> selection =
        board->instantiateViewControllerWithIdentifier(NQSessionSelectionViewController::StoryboardIdentifier);
    auto results = std::make_shared<NQReportListViewController>();
    // A type without pages, such as 0, or a missing selection page adds nothing to m_pages. While
    // that is empty the accessors return null and the select and start actions do nothing.
    if (hasPages(m_taskType) && selection) {
        if (auto* page0 = dynamic_cast<NQSessionSelectionViewController*>(selection.get()))
            page0->setTaskType(m_taskType);
        results->setTaskType(m_taskType);
        addChildViewController(selection);
        addChildViewController(results);
        m_pages = {selection, results};
    }
    showPages();

    setSelectAllItem();
}

// Called on loading and again after paging, because paging to the results clears the item. The
// other types return early and leave the bar as it is.
void NQTaskSessionPagesViewController::setSelectAllItem()
{
    if (m_taskType != 4 && m_taskType != 10)
        return;
    auto* item = new BarButtonItem(QStringLiteral("全选"), this);
    connect(item, &BarButtonItem::triggered, this, [this] { onSelectAllButtonClick(); });
    navigationItem()->setRightBarButtonItem(item);
}

NQReportListViewController* NQTaskSessionPagesViewController::resultList() const
{
    return m_pages.size() < 2 ? nullptr : dynamic_cast<NQReportListViewController*>(m_pages.at(1).get());
}

NQSessionSelectionViewController* NQTaskSessionPagesViewController::selectionPage() const
{
    return m_pages.isEmpty() ? nullptr : dynamic_cast<NQSessionSelectionViewController*>(m_pages.first().get());
}

void NQTaskSessionPagesViewController::onSelectAllButtonClick(QObject*)
{
    if (NQSessionSelectionViewController* page = selectionPage())
        page->onSelectAll(nullptr);
}

void NQTaskSessionPagesViewController::onSelectNoneButtonClick(QObject*)
{
    if (NQSessionSelectionViewController* page = selectionPage())
        page->onSelectNone(nullptr);
}

void NQTaskSessionPagesViewController::onStartButtonClick(QObject*)
{
    if (NQSessionSelectionViewController* page = selectionPage())
        page->onStartButtonClick(nullptr);
}

void NQTaskSessionPagesViewController::showActionSheet(QObject* sender, const QPoint& at)
{
    auto* sheet = new ActionSheet(QString(), this);
    // The sheet's actions run later, so they hold guarded pointers: a destroyed screen makes them
    // do nothing, and a destroyed sender arrives as null, which the handlers ignore anyway.
    QPointer<NQTaskSessionPagesViewController> self(this);
    QPointer<QObject> from(sender);
    sheet->addButton(QStringLiteral("开始测试"), [self, from] {
        if (self)
            self->onStartButtonClick(from);
    });
    sheet->addButton(QStringLiteral("全部选择"), [self, from] {
        if (self)
            self->onSelectAllButtonClick(from);
    });
    sheet->addButton(QStringLiteral("取消全选"), [self, from] {
        if (self)
            self->onSelectNoneButtonClick(from);
    });
    sheet->setCornerRadius(2);
    sheet->showAtPoint(view(), at);
}

void NQTaskSessionPagesViewController::pageViewControllerDidFinishAnimating(PageViewController*, bool,
                                                                            const QList<ViewController*>&, bool)
{
    const QList<ViewController*> shown = m_pageController->viewControllers();
    // With no page shown the index is -1, which takes the same path as page 0. The callback's own
    // arguments are unused: the page now in front decides, even after an abandoned swipe.
    const int index = shown.isEmpty() ? -1 : indexOfPage(shown.first());
    if (index == 1) {
        navigationItem()->setRightBarButtonItem(nullptr);
        reloadResultList();
        return;
    }
    setSelectAllItem();
}

void NQTaskSessionPagesViewController::reloadResultList()
{
    if (m_pages.size() < 2)
        return;
    // Results stored by a test just run appear.
    if (auto* list = resultList(); list && list->isViewLoaded())
        list->tableView()->reloadData();
}
