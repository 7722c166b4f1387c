// Shared by the tests of the page, FTP and video live screens: the road a
// tester takes to them, for real. A fresh database, animations off, the
// task classes and the live screens (and the diagnosis result screen) in
// the storyboard; a shown window whose navigation controller holds an owner
// screen with an on-demand plan runner, as the test menu does. start(code)
// runs the plan; the runner pushes the code's live screen, starts the task
// once it is shown, and the real probes measure the stored target rows.
// Header-only.
#pragma once

#include "CountingSnapshots.h"
#include "FreshDatabase.h"
#include "HomeRoad.h"
#include "ScreenshotWhenAsked.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/DefaultsKeys.h"
#include "platform/foundation/UserDefaults.h"

#include "plans/NQActivePlanClass.h"
#include "plans/NQAnalyzerPlan.h"
#include "plans/NQPlanClassDelegate.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "tasks/NQTaskClasses.h"
#include "ui/measure/live/NQFtpViewController.h"
#include "ui/measure/live/NQHttpViewController.h"
#include "ui/measure/live/NQMediaViewController.h"
#include "ui/reports/NQAnalyzerDisplayTableViewController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <memory>

namespace liveroad {

// The test menu's part: the owner of the on-demand plan runner.
using MenuOwner = plenvix::test::PlanMenuStandIn;

// The texts of a table's rows, "text | detail" per row, section by section.
inline QList<QStringList> tableTexts(TableView* table)
{
    QList<QStringList> shown;
    for (int s = 0; s < table->numberOfSections(); ++s) {
        QStringList rows;
        for (int r = 0; r < table->numberOfRowsInSection(s); ++r) {
            TableViewCell* cell = table->cellForRowAtIndexPath({s, r});
            QString text = cell->textLabel()->text();
            if (cell->detailTextLabel())
                text += QStringLiteral(" | ") + cell->detailTextLabel()->text();
            rows << text;
        }
        shown << rows;
    }
    return shown;
}

inline QStringList firstSection(TableView* table)
{
    return tableTexts(table).value(0);
}

// A diagnosis that ended uploads its results a second later, from the
// process-wide diagnosis runner: left alone, that upload starts in the next
// test of the process and takes the uploader's listener from it. A fresh
// runner, once the screens that held the old one are gone, drops it.
inline void dropDiagnosisUpload()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    NQAnalyzerPlan::sharedInstanceInit();
}

class LiveScreenRoad : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        // The report upload after the plan goes to a port where nobody listens.
        UserDefaults::standard().setString(
            QStringLiteral("http://127.0.0.1:%1/hmu").arg(plenvix::test::freeLoopbackPort()), DefaultsKeys::ServerAddress);
        snapshots = std::make_unique<plenvix::test::CountingSnapshots>();
        UIAnimation::setAnimationsEnabled(false);
        installTaskClasses();
        NQAnalyzerPlan::sharedInstanceInit();
        Storyboard& board = Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
        board.registerViewController<NQHttpViewController>(NQHttpViewController::StoryboardIdentifier);
        board.registerViewController<NQFtpViewController>(NQFtpViewController::StoryboardIdentifier);
        board.registerViewController<NQMediaViewController>(NQMediaViewController::StoryboardIdentifier);
        board.registerViewController<NQAnalyzerDisplayTableViewController>(
            NQAnalyzerDisplayTableViewController::StoryboardIdentifier);
        menu = std::make_shared<MenuOwner>();
        navigation = std::make_shared<NavigationController>(menu);
        window = std::make_unique<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        ASSERT_TRUE(plenvix::test::waitFor([&] { return menu->isAppeared(); }));
    }

    void TearDown() override
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        window.reset();
        navigation.reset();
        menu.reset();
        snapshots.reset();
        dropDiagnosisUpload();
        UserDefaults::standard().removeObject(DefaultsKeys::ServerAddress);
        UIAnimation::setAnimationsEnabled(true);
        FreshDatabase::TearDown();
    }

    // Starts the code and returns its live screen once it is shown.
    template <class Screen>
    Screen* startScreen(int code, int timeoutMs = 10000)
    {
        menu->start(code);
        if (!plenvix::test::waitFor([&] {
                auto* top = dynamic_cast<Screen*>(navigation->topViewController());
                return top && top->isAppeared();
            }, timeoutMs))
            return nullptr;
        return dynamic_cast<Screen*>(navigation->topViewController());
    }

    QString stopTitle(NQBaseViewController* screen) const { return screen->stopItem()->title(); }

    int rowCount(const QString& table)
    {
        return db().rowCount(QStringLiteral("select count(*) from %1").arg(table));
    }

    // The diagnosis result screen on top, or null.
    NQAnalyzerDisplayTableViewController* resultScreen() const
    {
        return dynamic_cast<NQAnalyzerDisplayTableViewController*>(navigation->topViewController());
    }

    // The texts of every diagnosis result section shown.
    static QList<QStringList> resultSections(NQAnalyzerDisplayTableViewController* screen)
    {
        QList<QStringList> shown;
        TableView* table = screen->tableView();
        for (int s = 0; s < table->numberOfSections(); ++s) {
            QStringList lines;
            for (int r = 0; r < table->numberOfRowsInSection(s); ++r)
                lines << table->cellForRowAtIndexPath({s, r})->textLabel()->text();
            shown << lines;
        }
        return shown;
    }

    // Saves the window as <PLENVIX_SCREENSHOT_DIR>/<name>.png when that is set.
    void saveScreen(const QString& name)
    {
        saveScreenshotWhenAsked(window.get(), name + QStringLiteral(".png"));
    }

    std::unique_ptr<plenvix::test::CountingSnapshots> snapshots;
    std::shared_ptr<MenuOwner> menu;
    std::shared_ptr<NavigationController> navigation;
    std::unique_ptr<Window> window;
};

} // namespace liveroad
