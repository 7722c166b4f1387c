// Shared by the test-menu tests: a fresh database, the screen layer's
// animations off, the storyboard "Main" holding the menu screens and plain
// stand-ins for the live test screens, a window whose navigation controller
// starts at a plain root screen, and target rows stored the way the test
// script stores them.
#pragma once

#include "FreshDatabase.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "config/NQConfigTable.h"
#include "core/DefaultsKeys.h"
#include "engine/NQTaskManager.h"
#include "plans/NQActivePlanClass.h"
#include "plans/NQLiveScreen.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "tasks/NQTaskClasses.h"
#include "ui/measure/home/NQInternetReachability.h"
#include "ui/measure/home/NQSeedTypeSelectionTableViewController.h"
#include "ui/measure/home/NQSessionSelectionViewController.h"
#include "ui/measure/home/NQTaskMainPagesViewController.h"
#include "ui/measure/home/NQTaskMainViewController.h"
#include "ui/measure/home/NQTaskSessionPagesViewController.h"

#include <gtest/gtest.h>
#include <QVariantMap>
#include <memory>

namespace testmenu {

// Stands in for a live test screen: keeps what the runner hands over.
class StandInLiveScreen : public ViewController, public NQLiveScreen {
    Q_OBJECT
public:
    void setTaskManager(const std::shared_ptr<NQTaskManager>& record) override { task = record; }
    void setIsAutoBack(bool autoBack) override { isAutoBack = autoBack; }
    void onTaskStart(const QVariantMap&) override { ++starts; }
    std::shared_ptr<NQTaskManager> task;
    bool isAutoBack = false;
    int starts = 0; // the task's start events passed on by the runner
};

// One target row: item id, display name, own columns; shown in the
// tester's selected item unless said otherwise.
template <class Table>
void storeRow(int itemId, const QString& desName, const QVariantMap& own = {}, int isSelect = 1, int isSilence = 0)
{
    Table row;
    row.setID(itemId);
    row.setName(QStringLiteral("item-%1").arg(itemId));
    row.setDesName(desName);
    row.setCount(1);
    row.setTimeout(3);
    row.setIsSelect(isSelect);
    row.setIsSilence(isSilence);
    row.setCustomerSelected(1);
    row.setIsCustomer(0);
    for (auto it = own.begin(); it != own.end(); ++it)
        row.setOwnText(it.key(), it.value().toString());
    row.commit();
}

class TestMenuFixture : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        UIAnimation::setAnimationsEnabled(false);
        UserDefaults::standard().removeObject(DefaultsKeys::FunctionAdvance);
        NQInternetReachability::setStatusSource([this] { return reachability; });
        installTaskClasses();
        board().clear();
        board().registerViewController<NQTaskMainPagesViewController>(QStringLiteral("FunctionEntryVID"));
        board().registerViewController<NQTaskMainViewController>(QStringLiteral("taskMainVCID"));
        board().registerViewController<NQTaskSessionPagesViewController>(QStringLiteral("NQTaskSessionPagesVC"));
        board().registerViewController<NQSessionSelectionViewController>(QStringLiteral("SessionSelectionVCID"));
        board().registerViewController<NQSeedTypeSelectionTableViewController>(
            QStringLiteral("NQSeedTypeSelectionTableViewController"));
        for (int code : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11})
            board().registerViewController<StandInLiveScreen>(NQActivePlanClass::screenIdentifierForType(code));
    }
    void TearDown() override
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        window.reset();
        navigation.reset();
        board().clear();
        NQInternetReachability::setStatusSource({});
        UserDefaults::standard().removeObject(DefaultsKeys::FunctionAdvance);
        FreshDatabase::TearDown();
    }

    static Storyboard& board() { return Storyboard::storyboardWithName(Storyboard::mainStoryboardName()); }

    // A navigation controller with a plain root in a shown window; then
    // the screen of that identifier pushed and appeared.
    template <class T>
    T* open(const QString& identifier, const std::function<void(T*)>& before = {})
    {
        navigation = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        window = std::make_unique<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        auto screen = board().instantiate<T>(identifier);
        if (!screen)
            return nullptr;
        if (before)
            before(screen.get());
        navigation->pushViewController(screen, false);
        if (!plenvix::test::waitFor([&] { return screen->isAppeared(); }))
            return nullptr;
        return screen.get();
    }

    // The function entry and its test menu page.
    NQTaskMainViewController* openMenu()
    {
        auto* entry = open<NQTaskMainPagesViewController>(QStringLiteral("FunctionEntryVID"));
        if (!entry)
            return nullptr;
        return dynamic_cast<NQTaskMainViewController*>(entry->pages().value(0).get());
    }

    StandInLiveScreen* liveOnTop() const { return dynamic_cast<StandInLiveScreen*>(navigation->topViewController()); }

    static AlertView* topAlert() { return AlertView::topAlert(); }

    NetworkReachability reachability = NetworkReachability::ReachableViaWiFi;
    std::shared_ptr<NavigationController> navigation;
    std::unique_ptr<Window> window;
};

} // namespace testmenu
