// Shared by the phone-information tests: a NetworkManager stand-in on a
// private system bus, a radio monitor of the test's own (no feed unless the
// test hands in a cell source), the screen and the position map registered
// in the storyboard, the screen shown in a navigation controller.
#pragma once

#include "FreshDatabase.h"
#include "NetworkManagerMock.h"
#include "QtGTestPrinters.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/DefaultsKeys.h"
#include "platform/device/DeviceInfoProvider.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/telephony/CellMonitorService.h"
#include "platform/telephony/TelephonyNetworkInfo.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "radio/NQCellMonitor.h"
#include "radio/NQCellMonitorParser.h"
#include "radio/NQSignalData.h"
#include "ui/measure/home/NQInternetReachability.h"
#include "ui/monitor/NQMapPositionViewController.h"
#include "ui/monitor/NQMonitorParserAccess.h"
#include "ui/reports/NQAttachmentTableViewController.h"

#include <QLabel>
#include <gtest/gtest.h>
#include <memory>

class PhoneInformationFixture : public FreshDatabase {
protected:
    using Rows = QList<QPair<QString, QString>>;

    void SetUp() override
    {
        FreshDatabase::SetUp();
        UIAnimation::setAnimationsEnabled(false);
        // The monitor's outside-address lookup stays on loopback.
        UserDefaults::standard().setString(QStringLiteral("http://127.0.0.1:9"), DefaultsKeys::ExternalIPService);
        TelephonyNetworkInfo::sharedInstance().clear();
        NQSignalData::sharedInstance().setSignalDataDic(std::nullopt);
        // Constructed for its effect on the fresh database, so it has to follow
        // FreshDatabase::SetUp; the variable is not used again.
        NQSignalData snapshotTable; // the snapshot table of this database
        QString why;
        // A skip here leaves SetUp at once, yet TearDown still runs, so its steps must also work
        // when nothing was registered or shown.
        if (!nm.start(&why))
            GTEST_SKIP() << why.toStdString();
        NQInternetReachability::setStatusSource({});
        DeviceInfoProvider::sharedInstance().invalidateCache();
        Storyboard& board = Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
        // The storyboard is shared by name, so registrations left by an earlier test are dropped
        // first.
        board.clear();
        board.registerViewController<NQAttachmentTableViewController>(
            NQAttachmentTableViewController::StoryboardIdentifier);
        board.registerViewController<NQMapPositionViewController>(NQMapPositionViewController::StoryboardIdentifier);
    }

    void TearDown() override
    {
        window.reset();
        navigation.reset();
        screen.reset();
        // The access point holds a plain pointer, so it is emptied before the parser it refers to
        // is destroyed.
        NQMonitorParserAccess::setParser(nullptr);
        parser.reset();
        TelephonyNetworkInfo::sharedInstance().clear();
        NQSignalData::sharedInstance().setSignalDataDic(std::nullopt);
        Storyboard::storyboardWithName(Storyboard::mainStoryboardName()).clear();
        DeviceInfoProvider::sharedInstance().invalidateCache();
        nm.stop();
        UserDefaults::standard().removeObject(DefaultsKeys::ExternalIPService);
        FreshDatabase::TearDown();
    }

    // The screen reads a monitor over this cell source (none: no feed).
    void useSource(std::unique_ptr<CellFeedSource> source)
    {
        if (source)
            parser = std::make_unique<NQCellMonitorParser>(
                std::make_unique<NQCellMonitor>(std::make_unique<CellMonitorService>(std::move(source))));
        else
            parser = std::make_unique<NQCellMonitorParser>(nullptr);
        NQMonitorParserAccess::setParser(parser.get());
    }

    // The screen as the home screen opens it.
    void showScreen()
    {
        // A test that wants a feed calls useSource first; otherwise a parser without a monitor is
        // installed.
        if (!parser)
            useSource(nullptr);
        DeviceInfoProvider::sharedInstance().invalidateCache();
        screen = Storyboard::storyboardWithName(Storyboard::mainStoryboardName())
                     .instantiate<NQAttachmentTableViewController>(NQAttachmentTableViewController::StoryboardIdentifier);
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(screen);
        navigation = std::make_shared<NavigationController>(screen);
        window = std::make_unique<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        ASSERT_TRUE(plenvix::test::waitFor([this] { return screen->isAppeared(); }, 5000));
    }

    Rows rows(int section) const
    {
        Rows out;
        TableView* table = screen->tableView();
        for (int r = 0; r < table->numberOfRowsInSection(section); ++r) {
            TableViewCell* cell = table->cellForRowAtIndexPath({section, r});
            // Placeholders keep the row count intact: a missing cell gives "<no cell>" with an
            // empty value, and a cell without a detail label gives its title with an empty value.
            out.append({cell ? cell->textLabel()->text() : QStringLiteral("<no cell>"),
                        cell && cell->detailTextLabel() ? cell->detailTextLabel()->text() : QString()});
        }
        return out;
    }
    // Returns the value of the first row with this title. A title that is absent gives "<no row>",
    // which keeps it apart from a row whose value is empty.
    QString detail(int section, const QString& title) const
    {
        for (const auto& row : rows(section))
            if (row.first == title)
                return row.second;
        return QStringLiteral("<no row>");
    }

    plenvix::test::NetworkManagerMock nm;
    std::unique_ptr<NQCellMonitorParser> parser;
    std::shared_ptr<NQAttachmentTableViewController> screen;
    std::shared_ptr<NavigationController> navigation;
    std::unique_ptr<Window> window;
};
