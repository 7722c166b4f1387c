// Shared by the tests of the configuration and settings screens: a fresh
// database, clean profile keys, animations off, a shown window whose
// navigation controller starts with a plain screen (so the screens under
// test are pushed as the home screen pushes them), and readers of tables
// and alerts.
#pragma once

#include "FreshDatabase.h"
#include "UserInput.h"
#include "QtGTestPrinters.h"
#include "WaitFor.h"

#include "core/DefaultsKeys.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"

#include <QLabel>
#include <gtest/gtest.h>
#include <memory>

class ConfigScreensFixture : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        UIAnimation::setAnimationsEnabled(false);
        for (const QString& key : profileKeys())
            UserDefaults::standard().removeObject(key);
        board().clear();
        root = std::make_shared<ViewController>();
        navigation = std::make_shared<NavigationController>(root);
        window = std::make_unique<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        ASSERT_TRUE(plenvix::test::waitFor([this] { return root->isAppeared(); }));
    }
    void TearDown() override
    {
        closeAlerts();
        window.reset();
        navigation.reset();
        root.reset();
        board().clear();
        for (const QString& key : profileKeys())
            UserDefaults::standard().removeObject(key);
        FreshDatabase::TearDown();
    }

    static QStringList profileKeys()
    {
        using namespace DefaultsKeys;
        return {PhoneNumber, PhoneLocationProv, PhoneLocationCity, PhoneLocationUpload, FunctionAdvance,
                ServerAddress, ServerAddressDouble, UploadMode, RegistDate};
    }

    static Storyboard& board() { return Storyboard::storyboardWithName(Storyboard::mainStoryboardName()); }

    // Pushes a screen and waits until it has appeared.
    void push(const std::shared_ptr<ViewController>& screen)
    {
        navigation->pushViewController(screen, true);
        ASSERT_TRUE(plenvix::test::waitFor([screen] { return screen->isAppeared(); }));
    }
    ViewController* top() const { return navigation->topViewController(); }
    void popTo(ViewController* screen)
    {
        navigation->popToViewController(screen, false);
        ASSERT_TRUE(plenvix::test::waitFor([screen] { return screen->isAppeared(); }));
    }

    // The texts of a table, row by row, of one section: "text|detail".
    static QStringList rowsOf(TableView* table, int section = 0)
    {
        QStringList rows;
        for (int r = 0; r < table->numberOfRowsInSection(section); ++r) {
            TableViewCell* cell = table->cellForRowAtIndexPath({section, r});
            if (!cell) {
                rows << QStringLiteral("<no cell>");
                continue;
            }
            QString text = cell->textLabel()->text();
            if (cell->detailTextLabel())
                text += QLatin1Char('|') + cell->detailTextLabel()->text();
            rows << text;
        }
        return rows;
    }

    static AlertView* topAlert() { return AlertView::topAlert(); }
    static void closeAlerts()
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        plenvix::test::spin(10);
    }
    // Types into the top alert's field and taps the button.
    static void answerTopAlert(const QString& text, int button);

    std::shared_ptr<ViewController> root;
    std::shared_ptr<NavigationController> navigation;
    std::unique_ptr<Window> window;
};

#include "platform/ui/TextField.h"

inline void ConfigScreensFixture::answerTopAlert(const QString& text, int button)
{
    AlertView* alert = AlertView::topAlert();
    ASSERT_NE(alert, nullptr);
    TextField* field = alert->textFieldAtIndex(0);
    ASSERT_NE(field, nullptr);
    field->setText(text);
    EXPECT_TRUE(plenvix::test::clickAlertButton(alert, button));
    plenvix::test::spin(10);
}
