// The home screen's "投诉建议" and "手机信息" open the complaint form and the
// phone and network information screen; the form knows its opener.
#include "HomeScreenSupport.h"

#include "radio/NQCellMonitorParser.h"
#include "radio/NQSignalData.h"
#include "ui/measure/home/NQInternetReachability.h"
#include "ui/monitor/NQMonitorParserAccess.h"
#include "ui/reports/NQAttachmentTableViewController.h"
#include "ui/reports/NQIssueViewController.h"

using plenvix::test::waitFor;

namespace {
class HomeOpensComplaintScreens : public HomeScreenFixture {
protected:
    void SetUp() override
    {
        HomeScreenFixture::SetUp();
        UserDefaults::standard().setString(QStringLiteral("13800138000"), DefaultsKeys::PhoneNumber);
        parser = std::make_unique<NQCellMonitorParser>(nullptr);
        NQMonitorParserAccess::setParser(parser.get());
        NQSignalData snapshotTable; // the snapshot table of this database
        // A cellular connection: nothing asks the machine's own network.
        NQInternetReachability::setStatusSource([] { return NetworkReachability::ReachableViaWWAN; });
        board().registerViewController<NQIssueViewController>(NQIssueViewController::StoryboardIdentifier);
        board().registerViewController<NQAttachmentTableViewController>(
            NQAttachmentTableViewController::StoryboardIdentifier);
    }
    void TearDown() override
    {
        HomeScreenFixture::TearDown();
        NQInternetReachability::setStatusSource({});
        NQMonitorParserAccess::setParser(nullptr);
        parser.reset();
    }
    std::unique_ptr<NQCellMonitorParser> parser;
};
} // namespace

TEST_F(HomeOpensComplaintScreens, ButtonsPushTheFormAndThePhoneInformation)
{
    showHome();
    struct Case {
        const char* button;
        QString title;
    };
    for (const Case& c : {Case{"feedbackAction", QStringLiteral("投诉建议")},
                          Case{"bsMapButtonAction", QStringLiteral("手机信息")}}) {
        SCOPED_TRACE(c.button);
        QPushButton* entry = button(c.button);
        ASSERT_NE(entry, nullptr);
        entry->click();
        ASSERT_TRUE(waitFor([this] { return navigation->viewControllers().size() == 2; }));
        ViewController* top = navigation->topViewController();
        EXPECT_EQ(top->title(), c.title);
        if (auto* form = dynamic_cast<NQIssueViewController*>(top))
            EXPECT_EQ(form->delegateObject(), home.get());
        else
            EXPECT_TRUE(dynamic_cast<NQAttachmentTableViewController*>(top));
        navigation->popViewControllerAnimated(false);
        ASSERT_TRUE(waitFor([this] { return home->isAppeared(); }));
    }
}
