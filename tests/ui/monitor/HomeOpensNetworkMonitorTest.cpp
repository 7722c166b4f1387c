// The home screen's "当前网络" opens the current-network screen, which shows
// the serving cell of the feed at once.
#include "../HomeScreenSupport.h"
#include "UserInput.h"

#include "platform/telephony/CellMonitorService.h"
#include "platform/telephony/RecordedFeedSource.h"
#include "platform/telephony/TelephonyNetworkInfo.h"
#include "platform/ui/TableViewCell.h"
#include "radio/NQCellMonitor.h"
#include "radio/NQCellMonitorParser.h"
#include "radio/NQSignalData.h"
#include "ui/monitor/NQMonitorParserAccess.h"
#include "ui/monitor/NQNeighborViewController.h"
#include "ui/monitor/NQNetworkViewController.h"

#include <QLabel>

using plenvix::test::waitFor;

// Feeds the monitor screens from a recorded cell feed. The parser belongs to the fixture, while
// NQMonitorParserAccess gets only a raw pointer to it, so the parser has to live as long as the
// screens that may use it.
class HomeOpensNetworkMonitor : public HomeScreenFixture {
protected:
    void TearDown() override
    {
        // The order matters: the home screen's own clean-up first, then the shared pointer is
        // cleared, and only then is the parser destroyed, so nothing is left pointing at it.
        HomeScreenFixture::TearDown();
        NQMonitorParserAccess::setParser(nullptr);
        parser.reset();
        NQSignalData::setWifiReachabilityProbe(nullptr);
        TelephonyNetworkInfo::sharedInstance().clear();
    }
    std::unique_ptr<NQCellMonitorParser> parser;
};

TEST_F(HomeOpensNetworkMonitor, CurrentNetworkButtonShowsTheServingCell)
{
    // Telephony info and signal data are shared by the whole process. Both are emptied so that
    // values left by an earlier test cannot fill the screen.
    TelephonyNetworkInfo::sharedInstance().clear();
    // Fixes the answer to no Wi-Fi, so the result does not depend on the machine's own connection.
    NQSignalData::setWifiReachabilityProbe([] { return false; });
    NQSignalData::sharedInstance().setSignalDataDic(std::nullopt);
    // Each layer owns the one inside it: parser, monitor, service, recorded source. Resetting the
    // parser therefore releases the whole chain.
    parser = std::make_unique<NQCellMonitorParser>(std::make_unique<NQCellMonitor>(std::make_unique<CellMonitorService>(
        std::make_unique<RecordedFeedSource>(plenvix::test::sourcePath(QStringLiteral("tests/fixtures/cellfeed/gsm.jsonl"))))));
    NQMonitorParserAccess::setParser(parser.get());
    // The feed must have delivered its cells before the button is tapped, because the first row is
    // read without further waiting.
    ASSERT_TRUE(waitFor([this] { return parser->cellArray().has_value(); }));
    board().registerViewController<NQNetworkViewController>(NQNetworkViewController::StoryboardIdentifier);
    board().registerViewController<NQNeighborViewController>(NQNeighborViewController::StoryboardIdentifier);

    showHome();
    QPushButton* current = button("CurrentNetworkAction");
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(plenvix::test::clickReaches(current));
    // Two controllers mean the home screen with the new screen on top of it.
    ASSERT_TRUE(waitFor([this] { return navigation->viewControllers().size() == 2; }));
    auto* monitor = dynamic_cast<NQNetworkViewController*>(navigation->topViewController());
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->title(), QStringLiteral("当前网络"));
    TableViewCell* first = monitor->tableView()->cellForRowAtIndexPath({0, 0});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->textLabel()->text(), QStringLiteral("运营商"));
    // The operator's name comes through the parser set up above, which ties the tapped button to
    // the recorded feed.
    EXPECT_EQ(first->detailTextLabel()->text(), QStringLiteral("中国移动"));
}
