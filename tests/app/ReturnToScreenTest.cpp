// Screens that fill their table again while another screen covers them
// (a choice made on the next screen, or a reload as they reappear), driven
// as a tester would: open the screen, tap the row that leads on by a real
// mouse click, finish there, come back, and find every row laid out across
// the table, under the pointer where it is drawn, and opening its next
// screen again by a click.
#include "AppTestSupport.h"
#include "UserInput.h"
#include "FreshDatabase.h"
#include "QtGTestPrinters.h"
#include "WaitFor.h"

#include "app/MainStoryboard.h"
#include "core/DefaultsKeys.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "radio/NQCellMonitorParser.h"
#include "ui/measure/home/NQTaskMainPagesViewController.h"
#include "ui/monitor/NQMonitorParserAccess.h"
#include "ui/reports/NQCityViewController.h"
#include "ui/reports/NQConfigListViewController.h"
#include "ui/reports/NQConfigMainViewController.h"
#include "ui/reports/NQIssueViewController.h"
#include "ui/reports/NQRegisterViewController.h"
#include "ui/reports/NQReportListViewController.h"
#include "ui/reports/NQReportMainController.h"
#include "ui/reports/NQSelectionViewController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <functional>

using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

// One screen of the walk: how to reach its table, the row that leads on,
// and what the tester does on the next screen before coming back.
struct ReturnCase {
    const char* name;
    QString identifier;
    std::function<TableView*(ViewController*)> table;
    IndexPath opener;
    // Brings the table into view on the screen first (none: it is in view).
    std::function<void(ViewController*)> prepare;
    // Runs on the screen that the opener pushed; returns when the tester is
    // back on the screen under test.
    std::function<void(NavigationController*, ViewController* next)> finish;
};

void PrintTo(const ReturnCase& c, std::ostream* out)
{
    *out << c.name;
}

void closeAlerts()
{
    for (AlertView* alert : AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
    waitFor([] { return AlertView::visibleAlerts().isEmpty(); }, 2000);
}

// The back button of the navigation bar.
void goBack(NavigationController* navigation, ViewController*)
{
    navigation->popViewControllerAnimated(true);
}

void chooseCityAndConfirm(NavigationController*, ViewController* next)
{
    auto* picker = qobject_cast<NQCityViewController*>(next);
    ASSERT_NE(picker, nullptr);
    // A city of a province (the first section is the current position's).
    TableView* cities = picker->selfTableView();
    int section = 1;
    while (section < cities->numberOfSections() && cities->numberOfRowsInSection(section) == 0)
        ++section;
    ASSERT_LT(section, cities->numberOfSections());
    EXPECT_TRUE(plenvix::test::clickRow(cities, {section, 0}));
    ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().size() == 1; }));
    EXPECT_TRUE(plenvix::test::clickAlertButton(AlertView::topAlert(), 1)); // 确定: the picker closes itself
}

void chooseSecondAndGoBack(NavigationController* navigation, ViewController* next)
{
    auto* list = qobject_cast<NQSelectionViewController*>(next);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(plenvix::test::clickRow(list->selfTableView(), {0, 1}));
    navigation->popViewControllerAnimated(true);
}

NQReportMainController* reportPage(ViewController* screen)
{
    auto* pages = qobject_cast<NQTaskMainPagesViewController*>(screen);
    return pages && pages->pages().size() == 2 ? qobject_cast<NQReportMainController*>(pages->pages().at(1).get())
                                               : nullptr;
}

// The page control under the function entry's pages, as a tap on it.
void showReportPage(ViewController* screen)
{
    auto* pages = qobject_cast<NQTaskMainPagesViewController*>(screen);
    ASSERT_NE(pages, nullptr);
    pages->pageControl()->setCurrentPage(1);
    pages->changePage();
    ASSERT_TRUE(waitFor([screen] {
        NQReportMainController* reports = reportPage(screen);
        return reports && reports->isAppeared();
    }));
}

const QList<ReturnCase>& returnCases()
{
    static const QList<ReturnCase> cases{
        {"RegistrationAfterTheCityPicker", QStringLiteral("NQRegisterViewController"),
         [](ViewController* screen) { return qobject_cast<NQRegisterViewController*>(screen)->selfUITableView(); },
         {0, 1}, nullptr, chooseCityAndConfirm},
        {"ConfigurationAfterAList", NQConfigMainViewController::StoryboardIdentifier,
         [](ViewController* screen) { return qobject_cast<NQConfigMainViewController*>(screen)->tableView(); },
         {0, 0}, nullptr, goBack},
        {"ReportMenuAfterAReportList", NQReportMainController::StoryboardIdentifier,
         [](ViewController* screen) { return qobject_cast<NQReportMainController*>(screen)->tableView(); },
         {0, 0}, nullptr, goBack},
        {"ReportPageOfTheFunctionEntryAfterAReportList", NQTaskMainPagesViewController::StoryboardIdentifier,
         [](ViewController* screen) {
             NQReportMainController* reports = reportPage(screen);
             return reports ? reports->tableView() : nullptr;
         },
         {0, 1}, showReportPage, goBack},
        {"ComplaintAfterAChoice", NQIssueViewController::StoryboardIdentifier,
         [](ViewController* screen) { return qobject_cast<NQIssueViewController*>(screen)->selfTableView(); },
         {0, 2}, nullptr, chooseSecondAndGoBack},
    };
    return cases;
}

// A left click at a point of the table's viewport, delivered to the widget
// drawn there (and from it to its parents, as Qt does).
void clickAt(TableView* table, const QPoint& inViewport)
{
    QWidget* viewport = table->viewport();
    QWidget* hit = viewport->childAt(inViewport);
    ASSERT_NE(hit, nullptr) << "nothing under the pointer";
    const QPointF local = hit->mapFrom(viewport, inViewport);
    const QPointF global = hit->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(hit, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(hit, &release);
}

QPoint centreOf(TableView* table, const IndexPath& at)
{
    table->scrollToRowAtIndexPath(at, false);
    QApplication::processEvents();
    TableViewCell* cell = table->cellForRowAtIndexPath(at);
    return cell ? cell->mapTo(table->viewport(), cell->rect().center()) : QPoint(-1, -1);
}

// Every row spans the table, shows its texts inside itself, and is what a
// click at its centre reaches.
void expectRowsLaidOut(TableView* table)
{
    QWidget* viewport = table->viewport();
    int rows = 0;
    for (int s = 0; s < table->numberOfSections(); ++s) {
        for (int r = 0; r < table->numberOfRowsInSection(s); ++r) {
            SCOPED_TRACE(testing::Message() << "row " << s << "." << r);
            ++rows;
            TableViewCell* cell = table->cellForRowAtIndexPath({s, r});
            ASSERT_NE(cell, nullptr);
            const QPoint centre = centreOf(table, {s, r});
            EXPECT_TRUE(cell->isVisible());
            EXPECT_EQ(cell->width(), viewport->width()) << "the row is not laid out across the table";
            EXPECT_GT(cell->height(), 0);
            ASSERT_TRUE(viewport->rect().contains(centre)) << "the row cannot be scrolled into view";
            QWidget* hit = viewport->childAt(centre);
            EXPECT_TRUE(hit == cell || cell->isAncestorOf(hit)) << "another widget lies over the row";
            for (QLabel* label : cell->findChildren<QLabel*>()) {
                if (!label->isVisible() || label->text().isEmpty())
                    continue;
                const QRect shown = QRect(label->mapTo(cell, QPoint(0, 0)), label->size()).intersected(cell->rect());
                EXPECT_GE(shown.width(), qMin(label->fontMetrics().horizontalAdvance(label->text()), 40))
                    << "text cut off: " << label->text().toStdString();
            }
        }
    }
    EXPECT_GT(rows, 0) << "the table is empty";
}

class ReturnToScreen : public FreshDatabase, public testing::WithParamInterface<ReturnCase> {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        UIAnimation::setAnimationsEnabled(false);
        closeAlerts();
        UserDefaults::standard().removeObject(DefaultsKeys::PhoneLocationProv);
        UserDefaults::standard().removeObject(DefaultsKeys::PhoneLocationCity);
        // A radio monitor without a feed: nothing asks the machine's modem.
        parser = std::make_unique<NQCellMonitorParser>(nullptr);
        NQMonitorParserAccess::setParser(parser.get());
        Storyboard& board = MainStoryboard::registerScreens();
        screen = board.instantiateViewControllerWithIdentifier(GetParam().identifier);
        ASSERT_TRUE(screen);
        navigation = std::make_shared<NavigationController>(screen);
        window = std::make_unique<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        ASSERT_TRUE(waitFor([this] { return screen->isAppeared(); }));
    }
    void TearDown() override
    {
        closeAlerts();
        window.reset();
        navigation.reset();
        screen.reset();
        NQMonitorParserAccess::setParser(nullptr);
        parser.reset();
        FreshDatabase::TearDown();
    }

    // A click on the opener, the next screen, and back.
    void openAndReturn(TableView* table)
    {
        const ReturnCase& c = GetParam();
        ASSERT_NO_FATAL_FAILURE(clickAt(table, centreOf(table, c.opener)));
        ASSERT_TRUE(waitFor([this] { return navigation->viewControllers().size() == 2; })) << "the click opened nothing";
        ViewController* next = navigation->topViewController();
        ASSERT_TRUE(waitFor([next] { return next->isAppeared(); }));
        ASSERT_NO_FATAL_FAILURE(c.finish(navigation.get(), next));
        ASSERT_TRUE(waitFor([this] { return navigation->viewControllers().size() == 1 && screen->isAppeared(); }));
        // Reloads that a screen runs a moment after it appears have run.
        spin(400);
    }

    FakeServices services;
    std::unique_ptr<NQCellMonitorParser> parser;
    std::shared_ptr<ViewController> screen;
    std::shared_ptr<NavigationController> navigation;
    std::unique_ptr<Window> window;
};

} // namespace

TEST_P(ReturnToScreen, RowsAreShownAndTappableAfterComingBack)
{
    if (GetParam().prepare)
        ASSERT_NO_FATAL_FAILURE(GetParam().prepare(screen.get()));
    TableView* table = GetParam().table(screen.get());
    ASSERT_NE(table, nullptr);
    ASSERT_NO_FATAL_FAILURE(expectRowsLaidOut(table));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(testing::Message() << "return " << round);
        ASSERT_NO_FATAL_FAILURE(openAndReturn(table));
        ASSERT_NO_FATAL_FAILURE(expectRowsLaidOut(table));
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, ReturnToScreen, testing::ValuesIn(returnCases()),
                         [](const testing::TestParamInfo<ReturnCase>& info) { return std::string(info.param.name); });
