// The home screen's "投诉建议" and "手机信息" open the complaint form and the
// phone and network information screen; the form knows its opener and
// scrolls by the keys from its first visit.
#include "HomeScreenSupport.h"
#include "UserInput.h"

#include "platform/ui/ProgressHUD.h"
#include "radio/NQCellMonitorParser.h"
#include "radio/NQSignalData.h"
#include "ui/measure/home/NQInternetReachability.h"
#include "ui/monitor/NQMonitorParserAccess.h"
#include "ui/reports/NQAttachmentTableViewController.h"
#include "ui/reports/NQIssueViewController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>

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
    // The day's script update covers the screens with its overlay until the
    // server answers: a tester clicks once it has gone.
    ASSERT_TRUE(waitFor([this] {
        for (const ProgressHUD* overlay : window->findChildren<ProgressHUD*>())
            if (overlay->isVisible())
                return false;
        return true;
    }));
    struct Case {
        const char* button;
        QString title;
    };
    for (const Case& c : {Case{"feedbackAction", QStringLiteral("投诉建议")},
                          Case{"bsMapButtonAction", QStringLiteral("手机信息")}}) {
        SCOPED_TRACE(c.button);
        QPushButton* entry = button(c.button);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(plenvix::test::clickReaches(entry));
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

// Opened by a click on "投诉建议" in a window shorter than the form, the
// form scrolls by the keys at once, on its first visit as on the next one:
// End to its foot, Home back to its top. (The click gave the home page the
// focus; it must not pass on to a control of the form when the home screen
// is hidden.)
TEST_F(HomeOpensComplaintScreens, TheFormScrollsByKeysFromItsFirstVisit)
{
    showHome();
    window->resize(320, 480);
    // The tester's window is the active one (an earlier test's window may
    // still be, in a process that runs several).
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(waitFor([this] { return QApplication::activeWindow() == window.get(); }));
    // The day's script update covers the screens with its overlay until
    // the server answers; keys do not pass through it, so the visits
    // start once it has gone.
    ASSERT_TRUE(waitFor([this] {
        for (const ProgressHUD* overlay : window->findChildren<ProgressHUD*>())
            if (overlay->isVisible())
                return false;
        return true;
    }));
    for (int visit = 1; visit <= 2; ++visit) {
        SCOPED_TRACE(visit);
        QPushButton* entry = button("feedbackAction");
        ASSERT_NE(entry, nullptr);
        // A real click: the press gives the focus by the widgets' policies.
        const QPointF at(entry->width() / 2.0, entry->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, entry->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(entry, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, entry->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(entry, &release);
        ASSERT_TRUE(waitFor([this] { return navigation->viewControllers().size() == 2; }));
        auto* form = dynamic_cast<NQIssueViewController*>(navigation->topViewController());
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(waitFor([form] { return form->isAppeared(); }));
        QScrollBar* bar = form->selfTableView()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the form is taller than the window";
        const auto key = [this](Qt::Key code) {
            QWidget* target = window->focusWidget() ? window->focusWidget() : window.get();
            QKeyEvent down(QEvent::KeyPress, code, Qt::NoModifier);
            QApplication::sendEvent(target, &down);
            QKeyEvent up(QEvent::KeyRelease, code, Qt::NoModifier);
            QApplication::sendEvent(target, &up);
        };
        key(Qt::Key_End);
        EXPECT_EQ(bar->value(), bar->maximum());
        key(Qt::Key_Home);
        EXPECT_EQ(bar->value(), 0);
        key(Qt::Key_PageDown);
        EXPECT_GT(bar->value(), 0);
        navigation->popViewControllerAnimated(false);
        ASSERT_TRUE(waitFor([this] { return home->isAppeared(); }));
    }
}
