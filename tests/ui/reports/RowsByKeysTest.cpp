// The report, configuration and settings screens by the keyboard alone, as
// a tester at a desktop without a mouse uses them: a fresh start registered
// (the number typed, Tab to the home-city row, the city picker chosen with
// the arrows and Return, Tab to "注册" and Return) against the test server
// stand-in; a setting changed from its row; a complaint's every field set
// through its choice lists, the date wheel and the place alert, then sent.
#include "../../integration/UploaderTestSupport.h"
#include "../HomeScreenSupport.h"
#include "ConfigScreensSupport.h"
#include "QtGTestPrinters.h"
#include "ScreenshotWhenAsked.h"
#include "UserInput.h"

#include "core/DateTimeUtils.h"
#include "core/NQUtils.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/FocusMark.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "radio/NQCellMonitorParser.h"
#include "reports/NQFeedbackReport.h"
#include "ui/monitor/NQMonitorParserAccess.h"
#include "ui/reports/NQAdvanceFunction.h"
#include "ui/reports/NQCellFeedBack.h"
#include "ui/reports/NQCityViewController.h"
#include "ui/reports/NQIssueViewController.h"
#include "ui/reports/NQRegisterCell.h"
#include "ui/reports/NQRegisterViewController.h"
#include "ui/reports/NQSelectionViewController.h"
#include "ui/reports/NQSettingsViewController.h"

#include <QDateTimeEdit>
#include <QScrollBar>

using plenvix::test::keyToFocus;
using plenvix::test::spin;
using plenvix::test::typeToFocus;
using plenvix::test::waitFor;
using namespace uploadtest;

namespace rowsbykeys {

// Presses a key until the mark stands on that widget (at most a bound of
// presses); true when it got there.
bool keyUntilMarked(QWidget* window, int key, const QWidget* target, int bound = 400)
{
    for (int i = 0; i < bound && FocusMark::markedWidget() != target; ++i)
        keyToFocus(window, key);
    return FocusMark::markedWidget() == target;
}

// Tab (or Shift+Tab) until that widget has the focus.
bool tabUntilFocused(QWidget* window, const QWidget* target, bool forward = true, int bound = 30)
{
    for (int i = 0; i < bound && window->focusWidget() != target; ++i)
        keyToFocus(window, forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
    return window->focusWidget() == target;
}

class RegistrationByKeys : public HomeScreenFixtureOn<StandInTest> {
protected:
    void SetUp() override
    {
        HomeScreenFixtureOn<StandInTest>::SetUp();
        if (HasFatalFailure())
            return;
        UserDefaults::standard().removeObject(DefaultsKeys::PhoneLocationProv);
        closeAlerts();
        board().registerViewController<NQRegisterViewController>(QStringLiteral("NQRegisterViewController"));
        board().registerViewController(NQRegisterViewController::NavigationIdentifier, [] {
            return std::make_shared<NavigationController>(
                board().instantiateViewControllerWithIdentifier(QStringLiteral("NQRegisterViewController")));
        });
        board().registerViewController<NQCityViewController>(NQCityViewController::StoryboardIdentifier);
        NQRegisterViewController::Hooks hooks;
        hooks.exitApplication = [this](int status) { exits << status; };
        hooks.startRadioMonitor = [this] { ++monitorStarts; };
        NQRegisterViewController::setHooks(hooks);
    }
    void TearDown() override
    {
        closeAlerts();
        NQRegisterViewController::setHooks({});
        HomeScreenFixtureOn<StandInTest>::TearDown();
    }
    static void closeAlerts()
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        waitFor([] { return AlertView::visibleAlerts().isEmpty(); }, 2000);
    }
    NavigationController* registrationNavigation() const
    {
        return qobject_cast<NavigationController*>(home ? home->presentedViewController() : nullptr);
    }
    NQRegisterViewController* registration() const
    {
        NavigationController* navigation = registrationNavigation();
        return navigation ? qobject_cast<NQRegisterViewController*>(navigation->viewControllers().value(0).get())
                          : nullptr;
    }

    QList<int> exits;
    int monitorStarts = 0;
};

class SettingsByKeys : public ConfigScreensFixture {
protected:
    void TearDown() override
    {
        settings.reset();
        ConfigScreensFixture::TearDown();
    }
    std::shared_ptr<NQSettingsViewController> settings;
};

class ComplaintByKeys : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        if (HasFatalFailure())
            return;
        UIAnimation::setAnimationsEnabled(false);
        UserDefaults::standard().setString(QStringLiteral("13800138000"), DefaultsKeys::PhoneNumber);
        // A radio monitor without a feed: nothing asks the machine's modem.
        parser = std::make_unique<NQCellMonitorParser>(nullptr);
        NQSignalData snapshotTable;
        NQMonitorParserAccess::setParser(parser.get());
        Storyboard& board = Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
        board.clear();
        board.registerViewController<NQIssueViewController>(NQIssueViewController::StoryboardIdentifier);
        board.registerViewController<NQSelectionViewController>(NQSelectionViewController::StoryboardIdentifier);
        form = board.instantiate<NQIssueViewController>(NQIssueViewController::StoryboardIdentifier);
        ASSERT_TRUE(form);
        navigation = std::make_shared<NavigationController>(form);
        window = std::make_unique<Window>();
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        ASSERT_TRUE(waitFor([this] { return form->isAppeared(); }));
    }
    void TearDown() override
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        window.reset();
        navigation.reset();
        form.reset();
        NQMonitorParserAccess::setParser(nullptr);
        parser.reset();
        Storyboard::storyboardWithName(Storyboard::mainStoryboardName()).clear();
        StandInTest::TearDown();
    }
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { keyToFocus(window.get(), code, modifiers); }
    TableView* formTable() const { return form->selfTableView(); }
    QString value(int row) const
    {
        auto* cell = dynamic_cast<NQCellFeedBack*>(formTable()->cellForRowAtIndexPath({0, row}));
        return cell ? cell->feedContent()->text() : QStringLiteral("<no cell>");
    }
    // The choice list on top once Return opened it.
    NQSelectionViewController* openedList()
    {
        if (!waitFor([this] { return navigation->viewControllers().size() == 2 && navigation->topViewController()->isAppeared(); }, 2000))
            return nullptr;
        return qobject_cast<NQSelectionViewController*>(navigation->topViewController());
    }
    // From a list: Shift+Tab to the bar's back button and Return.
    void backToForm()
    {
        ASSERT_TRUE(tabUntilFocused(window.get(), navigation->navigationBar()->backButton(), false));
        key(Qt::Key_Return);
        ASSERT_TRUE(waitFor([this] { return navigation->viewControllers().size() == 1 && form->isAppeared(); }, 2000));
    }
    // On the form, with the mark on a row: moves to the row, opens its list
    // with Return, moves to the option and chooses it with Return, and goes
    // back (unless told to stay).
    void chooseByKeys(int row, int option, bool stay = false)
    {
        ASSERT_EQ(window->focusWidget(), formTable()) << "the form's table has the keys";
        ASSERT_TRUE(keyUntilMarked(window.get(), Qt::Key_Down, formTable()->cellForRowAtIndexPath({0, row}), 8)
                    || keyUntilMarked(window.get(), Qt::Key_Up, formTable()->cellForRowAtIndexPath({0, row}), 8))
            << "row " << row;
        key(Qt::Key_Return);
        NQSelectionViewController* list = openedList();
        ASSERT_NE(list, nullptr) << "Return opens the list of row " << row;
        TableView* options = list->selfTableView();
        // The first arrow gives the list the keys, on the current choice.
        key(Qt::Key_Down);
        ASSERT_EQ(window->focusWidget(), options);
        EXPECT_EQ(FocusMark::markedWidget(), options->cellForRowAtIndexPath({0, list->currentSelect()}));
        ASSERT_TRUE(keyUntilMarked(window.get(), Qt::Key_Down, options->cellForRowAtIndexPath({0, option}), 8));
        key(Qt::Key_Return);
        EXPECT_EQ(list->currentSelect(), option);
        if (!stay)
            backToForm();
    }

    std::unique_ptr<NQCellMonitorParser> parser;
    std::shared_ptr<NQIssueViewController> form;
    std::shared_ptr<NavigationController> navigation;
    std::unique_ptr<Window> window;
};

} // namespace rowsbykeys

using namespace rowsbykeys;

// A fresh start by the keys alone: the number typed, Tab marks the home
// city row (the next in reading order), Return opens the city picker, the
// arrows and Return choose a city and confirm it, the registration shows
// it, and Tab with Return on "注册" registers with the stand-in.
TEST_F(RegistrationByKeys, AFreshStartIsRegisteredByTheKeysAlone)
{
    ASSERT_NO_FATAL_FAILURE(showHome());
    ASSERT_TRUE(waitFor([this] { return registration() != nullptr; }));
    NQRegisterViewController* screen = registration();
    QWidget* window = screen->view()->window();
    TableView* rows = screen->selfUITableView();
    TableViewCell* cityRow = rows->cellForRowAtIndexPath({0, 1});
    const auto key = [window](int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        keyToFocus(window, code, modifiers);
    };

    key(Qt::Key_Tab);
    ASSERT_EQ(window->focusWidget(), screen->currentText());
    typeToFocus(window, QStringLiteral("13800138000"));
    key(Qt::Key_Tab);
    ASSERT_EQ(window->focusWidget(), rows) << "Tab goes on to the home city row";
    EXPECT_EQ(FocusMark::markedWidget(), cityRow);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return registrationNavigation()->viewControllers().size() == 2; }));
    auto* picker = qobject_cast<NQCityViewController*>(registrationNavigation()->topViewController());
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(waitFor([picker] { return picker->isAppeared(); }));
    TableView* cities = picker->selfTableView();
    // A city well down the list: 河南省's second.
    ASSERT_EQ(cities->headerTitleForSection(16), QStringLiteral("河南省"));
    ASSERT_EQ(cities->cellForRowAtIndexPath({16, 1})->textLabel()->text(), QStringLiteral("开封市"));

    // The arrows go down the list (it scrolls along) to the city.
    key(Qt::Key_Down);
    ASSERT_EQ(window->focusWidget(), cities) << "the list takes the first arrow";
    TableViewCell* city = cities->cellForRowAtIndexPath({16, 1});
    ASSERT_TRUE(keyUntilMarked(window, Qt::Key_Down, city));
    const QRect shown = cities->viewport()->rect();
    EXPECT_TRUE(shown.contains(QRect(city->mapTo(cities->viewport(), QPoint(0, 0)), city->size())));
    EXPECT_GT(cities->verticalScrollBar()->value(), 0);
    saveScreenshotWhenAsked(window, QStringLiteral("city-picker-focus-mark.png"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().size() == 1; }));
    EXPECT_EQ(AlertView::topAlert()->message(), QStringLiteral("设置新的归属地为:河南省-开封市"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return registrationNavigation()->viewControllers().size() == 1; }));
    ASSERT_TRUE(waitFor([screen] { return screen->isAppeared(); }));
    EXPECT_EQ(NQUtils::getPhoneLocationCity(), QStringLiteral("开封市"));
    auto* shownRow = dynamic_cast<NQRegisterCell*>(rows->cellForRowAtIndexPath({0, 1}));
    ASSERT_NE(shownRow, nullptr);
    EXPECT_EQ(shownRow->inputText()->text(), QStringLiteral("开封市"));
    EXPECT_EQ(window->focusWidget(), rows) << "the keys are back on the row";
    EXPECT_EQ(FocusMark::markedWidget(), shownRow);
    saveScreenshotWhenAsked(window, QStringLiteral("registration-city-by-keys.png"));

    key(Qt::Key_Tab);
    EXPECT_EQ(window->focusWidget(), screen->cancelButton());
    key(Qt::Key_Tab);
    ASSERT_EQ(window->focusWidget(), screen->registerButton());
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().size() == 1; }, 30000));
    EXPECT_EQ(AlertView::topAlert()->message(), QStringLiteral("\r\n注册成功！\r\n"));
    const auto sent = server->requestsOfKind("RCityRequest");
    ASSERT_EQ(sent.size(), 1u);
    const QString body = QString::fromStdString(sent.front().body);
    EXPECT_TRUE(body.contains(QStringLiteral("<ISDN>13800138000</ISDN>"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("<PROV>河南省</PROV>")));
    EXPECT_TRUE(body.contains(QStringLiteral("<CITY>开封市</CITY>")));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return home->presentedViewController() == nullptr; }));
    EXPECT_EQ(monitorStarts, 1);
    EXPECT_TRUE(exits.isEmpty());
}

// A setting changed from its row by the keys alone: the list takes the
// first arrow, the arrows go to "高级功能", Return asks for the password,
// which is typed and confirmed with Return; the row shows the new state and
// keeps the keys.
TEST_F(SettingsByKeys, TheAdvancedFunctionsAreSwitchedOnByKeys)
{
    settings = std::make_shared<NQSettingsViewController>();
    push(settings);
    QWidget* win = window.get();
    TableView* table = settings->selfTableView();
    if (QWidget* focus = win->focusWidget())
        focus->clearFocus();
    keyToFocus(win, Qt::Key_Down);
    ASSERT_EQ(win->focusWidget(), table);
    EXPECT_EQ(FocusMark::markedWidget(), table->cellForRowAtIndexPath({0, 0}));
    TableViewCell* advanced = table->cellForRowAtIndexPath({0, 4});
    ASSERT_EQ(advanced->textLabel()->text(), QStringLiteral("高级功能"));
    ASSERT_TRUE(keyUntilMarked(win, Qt::Key_Down, advanced, 10));
    saveScreenshotWhenAsked(win, QStringLiteral("settings-row-focus-mark.png"));
    keyToFocus(win, Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().size() == 1; }, 2000));
    EXPECT_EQ(AlertView::topAlert()->title(), QStringLiteral("请输入密码"));
    ASSERT_EQ(win->focusWidget(), AlertView::topAlert()->textFieldAtIndex(0)) << "the password field has the keys";
    typeToFocus(win, NQAdvanceFunction::password());
    keyToFocus(win, Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().isEmpty(); }, 2000));
    EXPECT_TRUE(UserDefaults::standard().boolForKey(DefaultsKeys::FunctionAdvance));
    TableViewCell* shown = table->cellForRowAtIndexPath({0, 4});
    EXPECT_EQ(shown->detailTextLabel()->text(), QStringLiteral("已开启"));
    EXPECT_EQ(win->focusWidget(), table);
    EXPECT_EQ(FocusMark::markedWidget(), shown) << "the mark stays on the row";
}

// Every field of the complaint form by the keys alone: Tab reaches the form's
// rows; each choice row opens its list with Return, the arrows and Return
// choose, Shift+Tab and Return go back; "设置日期时间" brings the date wheel,
// which Tab reaches and the arrows turn; "其他位置" asks for the place, typed
// and confirmed with Return; the description is typed and "提交" pressed
// with Return. What is stored is what the keys chose.
TEST_F(ComplaintByKeys, EveryFieldIsSetByTheKeysAlone)
{
    QWidget* win = window.get();
    ASSERT_TRUE(tabUntilFocused(win, formTable()));
    EXPECT_EQ(FocusMark::markedWidget(), formTable()->cellForRowAtIndexPath({0, 0})) << "发生时间 first";

    ASSERT_NO_FATAL_FAILURE(chooseByKeys(2, 2));
    EXPECT_EQ(value(2), QStringLiteral("频繁"));
    EXPECT_EQ(FocusMark::markedWidget(), formTable()->cellForRowAtIndexPath({0, 2})) << "back on the row";
    ASSERT_NO_FATAL_FAILURE(chooseByKeys(3, 1));
    EXPECT_EQ(value(3), QStringLiteral("2G/3G上网"));
    ASSERT_NO_FATAL_FAILURE(chooseByKeys(4, 2));
    EXPECT_EQ(value(4), QStringLiteral("网速慢"));

    // The time: the wheel shows under the list; Tab reaches it, and Down
    // turns its first part (the year) back by one.
    ASSERT_NO_FATAL_FAILURE(chooseByKeys(0, 1, true));
    DatePicker* wheel = form->datePicker();
    ASSERT_TRUE(wheel && wheel->isVisible());
    const QDateTime before = wheel->date();
    ASSERT_TRUE(tabUntilFocused(win, wheel->editor()));
    EXPECT_EQ(FocusMark::markedWidget(), wheel->editor());
    key(Qt::Key_Down);
    const QDateTime chosen = wheel->date();
    EXPECT_EQ(chosen.date().year(), before.date().year() - 1);
    ASSERT_NO_FATAL_FAILURE(backToForm());
    EXPECT_EQ(value(0), DateTimeUtils::getTimeFormat(chosen));

    // The place: asked in an alert whose field has the keys.
    ASSERT_NO_FATAL_FAILURE(chooseByKeys(1, 1, true));
    ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().size() == 1; }, 2000));
    EXPECT_EQ(AlertView::topAlert()->title(), QStringLiteral("设置位置"));
    typeToFocus(win, QStringLiteral("西单北大街"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().isEmpty(); }, 2000));
    ASSERT_NO_FATAL_FAILURE(backToForm());
    EXPECT_EQ(value(1), QStringLiteral("西单北大街"));

    // The description, then "提交".
    ASSERT_TRUE(tabUntilFocused(win, form->detailTextView()));
    typeToFocus(win, QStringLiteral("晚上网速慢"));
    ASSERT_TRUE(tabUntilFocused(win, form->submitButton()));
    EXPECT_EQ(FocusMark::markedWidget(), form->submitButton());
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().size() == 1; }, 30000));
    EXPECT_EQ(AlertView::topAlert()->title() + AlertView::topAlert()->message(), QStringLiteral("报告上传成功"));
    key(Qt::Key_Return);
    const QList<QVariantMap> stored =
        NQDatabase::sharedInstance().queryArray(QStringLiteral("select * from Feedback_Report order by _id"), {});
    ASSERT_EQ(stored.size(), 1);
    const QVariantMap complaint = stored.first();
    EXPECT_EQ(complaint.value(QStringLiteral("TROTIME")).toString(), DateTimeUtils::getReportTimeFormatFromDate(chosen));
    EXPECT_EQ(complaint.value(QStringLiteral("TROPOSITION")).toString(), QStringLiteral("西单北大街"));
    EXPECT_EQ(complaint.value(QStringLiteral("TROFREQUENCY")).toString(), QStringLiteral("频繁"));
    EXPECT_EQ(complaint.value(QStringLiteral("TROCLASS")).toString(), QStringLiteral("2G/3G上网"));
    EXPECT_EQ(complaint.value(QStringLiteral("TROITEMS")).toString(), QStringLiteral("网速慢"));
    EXPECT_EQ(complaint.value(QStringLiteral("TRODESC")).toString(), QStringLiteral("晚上网速慢"));
}
