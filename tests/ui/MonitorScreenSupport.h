// Shared by the network monitor and neighbour-cell tests: a radio monitor of
// the test's own (over a recorded feed, or whatever cell source the test
// hands in) installed for the screens, the two screens registered in the
// storyboard, the current-network screen shown in a navigation controller
// inside a window, a fresh database and clean live radio data.
#pragma once

#include "FreshDatabase.h"
#include "UserInput.h"
#include "QtGTestPrinters.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "platform/telephony/CellMonitorService.h"
#include "platform/telephony/RecordedFeedSource.h"
#include "platform/telephony/TelephonyNetworkInfo.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "radio/NQCellMonitor.h"
#include "radio/NQCellMonitorParser.h"
#include "radio/NQSignalData.h"
#include "ui/monitor/NQMonitorParserAccess.h"
#include "ui/monitor/NQNeighborViewController.h"
#include "ui/monitor/NQNetworkViewController.h"

#include <QFile>
#include <QLabel>
#include <gtest/gtest.h>
#include <memory>

class MonitorScreenFixture : public FreshDatabase {
protected:
    using Rows = QList<QPair<QString, QString>>;

    void SetUp() override
    {
        FreshDatabase::SetUp();
        UIAnimation::setAnimationsEnabled(false);
        TelephonyNetworkInfo::sharedInstance().clear();
        NQSignalData::setWifiReachabilityProbe([] { return false; });
        NQSignalData::sharedInstance().setSignalDataDic(std::nullopt);
        NQSignalData::sharedInstance().setSignalEVDODataDic(std::nullopt);
        Storyboard& board = Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
        board.clear();
        board.registerViewController<NQNetworkViewController>(NQNetworkViewController::StoryboardIdentifier);
        board.registerViewController<NQNeighborViewController>(NQNeighborViewController::StoryboardIdentifier);
    }

    void TearDown() override
    {
        window.reset();
        navigation.reset();
        screen.reset();
        NQMonitorParserAccess::setParser(nullptr);
        parser.reset();
        NQSignalData::setWifiReachabilityProbe(nullptr);
        TelephonyNetworkInfo::sharedInstance().clear();
        Storyboard::storyboardWithName(Storyboard::mainStoryboardName()).clear();
        FreshDatabase::TearDown();
    }

    static QString feedFixture(const QString& name)
    {
        return plenvix::test::sourcePath(QStringLiteral("tests/fixtures/cellfeed/%1.jsonl")).arg(name);
    }

    // A feed file of the given lines in the test's home.
    static QString writeFeed(const QString& name, const QStringList& lines)
    {
        const QString path = plenvix::test::homeDir() + QStringLiteral("/%1.jsonl").arg(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        return path;
    }

    // The screens read a monitor over this cell source.
    void useSource(std::unique_ptr<CellFeedSource> source)
    {
        parser = std::make_unique<NQCellMonitorParser>(
            std::make_unique<NQCellMonitor>(std::make_unique<CellMonitorService>(std::move(source))));
        NQMonitorParserAccess::setParser(parser.get());
    }
    // The same over a recorded feed; waits for its first update.
    void useFeed(const QString& path)
    {
        useSource(std::make_unique<RecordedFeedSource>(path));
        ASSERT_TRUE(plenvix::test::waitFor([this] { return parser->cellArray().has_value(); }))
            << "the feed " << path.toStdString() << " reaches the monitor";
    }

    // The current-network screen, as the home screen opens it.
    void showMonitor()
    {
        screen = Storyboard::storyboardWithName(Storyboard::mainStoryboardName())
                     .instantiate<NQNetworkViewController>(NQNetworkViewController::StoryboardIdentifier);
        ASSERT_TRUE(screen);
        navigation = std::make_shared<NavigationController>(screen);
        window = std::make_unique<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        ASSERT_TRUE(plenvix::test::waitFor([this] { return screen->appearance() == ViewController::Appearance::Appeared; },
                                           5000));
    }

    // The rows of a table as label and detail texts, section by section.
    static Rows rowsOf(TableView* table, int section = 0)
    {
        Rows rows;
        for (int r = 0; r < table->numberOfRowsInSection(section); ++r) {
            TableViewCell* cell = table->cellForRowAtIndexPath({section, r});
            if (!cell) {
                rows.append({QStringLiteral("<no cell>"), QString()});
                continue;
            }
            rows.append({cell->textLabel()->text(), cell->detailTextLabel() ? cell->detailTextLabel()->text() : QString()});
        }
        return rows;
    }
    Rows monitorRows() { return rowsOf(screen->tableView()); }
    QString monitorRow(const QString& label)
    {
        for (const auto& row : monitorRows())
            if (row.first == label)
                return row.second;
        return QStringLiteral("<no row>");
    }

    // Taps "邻小区" and returns the neighbour screen that it opened.
    std::shared_ptr<NQNeighborViewController> openNeighbours()
    {
        const int last = screen->tableView()->numberOfRowsInSection(0) - 1;
        EXPECT_GE(last, 0);
        if (last < 0)
            return nullptr;
        EXPECT_TRUE(plenvix::test::clickRow(screen->tableView(), {0, last}));
        plenvix::test::waitFor([this] { return navigation->viewControllers().size() == 2; }, 2000);
        if (navigation->viewControllers().size() != 2)
            return nullptr;
        auto list = std::dynamic_pointer_cast<NQNeighborViewController>(navigation->viewControllers().last());
        plenvix::test::waitFor([&list] { return list && list->appearance() == ViewController::Appearance::Appeared; },
                               2000);
        return list;
    }

    std::unique_ptr<NQCellMonitorParser> parser;
    std::shared_ptr<NQNetworkViewController> screen;
    std::shared_ptr<NavigationController> navigation;
    std::unique_ptr<Window> window;
};
