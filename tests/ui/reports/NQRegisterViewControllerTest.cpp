// The registration screen on a fresh start, against the test server
// stand-in: the home screen presents it while no number is stored; wrong
// numbers and a missing home city are refused with their alerts; the city is
// chosen in the picker; the server's "200" registers (alert, screen closed,
// number kept, radio monitor started, test script fetched); any failure (an
// error page whatever its text included) removes the number, its alert ends
// the application with status 0 and the next start asks again, as
// does the cancel button (seen from outside in a child process).
#include "QtGTestPrinters.h"
#include "UserInput.h"
#include "../../integration/UploaderTestSupport.h"
#include "../HomeScreenSupport.h"

#include "config/NQHttpRateConfig.h"
#include "core/NQUtils.h"
#include "ScreenshotWhenAsked.h"
#include "platform/ui/FocusMark.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableViewCell.h"
#include "ui/reports/NQCityViewController.h"
#include "ui/reports/NQRegisterCell.h"
#include "ui/reports/NQRegisterViewController.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QDir>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <chrono>
#include <optional>
#include <thread>

using plenvix::test::spin;
using plenvix::test::waitFor;
using namespace uploadtest;

namespace {

const QString kWrongNumber = QStringLiteral("\r\n请输入正确的电话号码\r\n");
const QString kNoCity = QStringLiteral("\r\n请选择归属地\r\n");
const QString kRegistered = QStringLiteral("\r\n注册成功！\r\n");
const QString kFailed = QStringLiteral("\r\n注册失败！请确认手机网络是否畅通，稍后再试。\r\n");

class RegistrationTest : public HomeScreenFixtureOn<StandInTest> {
protected:
    void SetUp() override
    {
        HomeScreenFixtureOn<StandInTest>::SetUp();
        if (HasFatalFailure())
            return;
        UserDefaults::standard().removeObject(DefaultsKeys::PhoneLocationProv);
        // Alerts are process-wide: none left by an earlier test counts here.
        dismissAlerts();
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
        dismissAlerts();
        NQRegisterViewController::setHooks({});
        HomeScreenFixtureOn<StandInTest>::TearDown();
    }

    static void dismissAlerts()
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        waitFor([] { return AlertView::visibleAlerts().isEmpty(); }, 2000);
    }

    // The home screen on a fresh start; returns once the registration
    // screen it presents is there.
    void startFresh()
    {
        ASSERT_NO_FATAL_FAILURE(showHome());
        ASSERT_TRUE(waitFor([this] { return registration() != nullptr; }));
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
    NQRegisterCell* row(int index) const
    {
        return dynamic_cast<NQRegisterCell*>(registration()->selfUITableView()->cellForRowAtIndexPath({0, index}));
    }
    void typeAndRegister(const QString& number)
    {
        registration()->currentText()->setText(number);
        EXPECT_TRUE(plenvix::test::clickReaches(registration()->registerButton()));
    }
    static AlertView* waitForAlert(int boundMs = 30000)
    {
        if (!waitFor([] { return AlertView::visibleAlerts().size() == 1; }, boundMs)) {
            for (AlertView* alert : AlertView::visibleAlerts())
                ADD_FAILURE() << "alert shown: " << alert->title().toStdString() << " / " << alert->message().toStdString();
            return nullptr;
        }
        return AlertView::topAlert();
    }
    static void answer(AlertView* alert, int index = 0)
    {
        EXPECT_TRUE(plenvix::test::clickAlertButton(alert, index));
        EXPECT_TRUE(waitFor([] { return AlertView::visibleAlerts().isEmpty(); }));
    }
    std::vector<plenvix::server::RecordedRequest> registrations() const
    {
        return server->requestsOfKind("RCityRequest");
    }
    static QString storedNumber() { return UserDefaults::standard().stringForKey(DefaultsKeys::PhoneNumber); }

    QList<int> exits;
    int monitorStarts = 0;
};

} // namespace

// The keyboard alone, as at a desktop: "注册" pressed with no number; once
// its alert is answered with Return the digits typed go into the number
// field (marked as the focus); Tab moves on through the home city row to
// "取消" with the mark, Shift+Tab comes back, and the number typed before and
// after is whole.
TEST_F(RegistrationTest, TheNumberIsTypedAfterItsAlertAndAcrossTab)
{
    ASSERT_NO_FATAL_FAILURE(startFresh());
    NQRegisterViewController* screen = registration();
    QWidget* window = screen->view()->window();
    const auto key = [window](Qt::Key code, const QString& text = QString(),
                              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = window->focusWidget() ? window->focusWidget() : window;
        QKeyEvent down(QEvent::KeyPress, code, modifiers, text);
        QCoreApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, code, modifiers, text);
        QCoreApplication::sendEvent(target, &up);
    };
    const auto type = [&key](const QString& digits) {
        for (QChar digit : digits)
            key(Qt::Key(digit.unicode()), QString(digit));
    };
    // The first Tab reaches the number field, the next the home city row,
    // the next two the buttons.
    key(Qt::Key_Tab);
    EXPECT_EQ(window->focusWidget(), screen->currentText());
    key(Qt::Key_Tab);
    EXPECT_EQ(window->focusWidget(), screen->selfUITableView());
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    ASSERT_EQ(window->focusWidget(), screen->registerButton());
    EXPECT_EQ(FocusMark::markedWidget(), screen->registerButton());
    key(Qt::Key_Space, QStringLiteral(" "));
    AlertView* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), kWrongNumber);
    key(Qt::Key_Return, QStringLiteral("\r"));
    ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().isEmpty(); }));
    EXPECT_EQ(window->focusWidget(), screen->currentText()) << "the field has the keys after the alert";
    EXPECT_EQ(FocusMark::markedWidget(), screen->currentText());
    type(QStringLiteral("1380013"));
    EXPECT_EQ(screen->currentText()->text(), QStringLiteral("1380013"));
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    EXPECT_EQ(window->focusWidget(), screen->cancelButton());
    EXPECT_EQ(FocusMark::markedWidget(), screen->cancelButton()) << "the mark shows where Tab went";
    saveScreenshotWhenAsked(window, QStringLiteral("registration-focus-mark.png"));
    key(Qt::Key_Backtab, QString(), Qt::ShiftModifier);
    key(Qt::Key_Backtab, QString(), Qt::ShiftModifier);
    ASSERT_EQ(window->focusWidget(), screen->currentText());
    type(QStringLiteral("8000"));
    EXPECT_EQ(screen->currentText()->text(), QStringLiteral("13800138000"));
    EXPECT_TRUE(exits.isEmpty());
}

// The registration covers the home screen, and the keys stay on it: Tab
// and Shift+Tab go round its own controls only, as it opens and while its
// request is out under the progress overlay, never to the home's buttons
// beneath. Once it closes, the home's buttons take the focus again.
TEST_F(RegistrationTest, TabGoesRoundTheRegistrationOnlyUntilItCloses)
{
    NQUtils::setPhoneLocationProv(QStringLiteral("浙江省"), QStringLiteral("杭州市"), true, false);
    ASSERT_NO_FATAL_FAILURE(startFresh());
    NQRegisterViewController* screen = registration();
    QWidget* window = screen->view()->window();
    QWidget* cover = registrationNavigation()->view();
    const QSet<QWidget*> own{screen->currentText(), screen->selfUITableView(), screen->cancelButton(),
                             screen->registerButton()};
    const auto goRound = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const int key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            QSet<QWidget*> reached;
            for (int i = 0; i < 8; ++i) {
                plenvix::test::keyToFocus(window, key);
                QWidget* focus = QApplication::focusWidget();
                ASSERT_TRUE(focus && cover->isAncestorOf(focus))
                    << "Tab reached " << plenvix::test::describeWidget(focus).toStdString();
                reached << focus;
            }
            EXPECT_TRUE(reached.contains(own)) << "each of its controls is reached";
        }
    };
    goRound("as it opens");

    server->script("RCityRequest", answeredAfter(1500));
    typeAndRegister(QStringLiteral("13800138000"));
    ASSERT_EQ(ProgressHUD::allHUDsForView(screen->view()).size(), 1);
    goRound("while its request is out");

    AlertView* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), kRegistered);
    answer(alert);
    ASSERT_TRUE(waitFor([this] { return home->presentedViewController() == nullptr && home->isAppeared(); }));
    QPushButton* oneKey = button("onOneKeyBtnClick");
    ASSERT_NE(oneKey, nullptr);
    for (int i = 0; i < 12 && QApplication::focusWidget() != oneKey; ++i)
        plenvix::test::keyToFocus(window, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), oneKey) << "the home's buttons take the focus again";
}

// The whole first start: refusals, the city chosen in the picker, the
// server's "200", the screen closed, the monitor started and the script
// fetched the same day, so that the one-key test has its targets.
TEST_F(RegistrationTest, FreshStartRegistersAndFetchesTheTestScript)
{
    ASSERT_NO_FATAL_FAILURE(startFresh());
    NQRegisterViewController* screen = registration();
    EXPECT_EQ(screen->title(), QStringLiteral("用户注册"));
    ASSERT_NE(row(0), nullptr);
    ASSERT_NE(row(1), nullptr);
    EXPECT_EQ(row(0)->markLabel()->text(), QStringLiteral("手 机 号 :"));
    EXPECT_FALSE(row(0)->inputText()->isReadOnly());
    EXPECT_EQ(row(0)->inputText(), screen->currentText());
    EXPECT_EQ(row(0)->accessoryType(), TableViewCell::Accessory::None);
    EXPECT_EQ(row(1)->markLabel()->text(), QStringLiteral("归 属 地 :"));
    EXPECT_TRUE(row(1)->inputText()->isReadOnly());
    EXPECT_EQ(row(1)->inputText()->text(), QString());
    EXPECT_EQ(row(1)->inputText()->placeholder(), QStringLiteral("请选择归属地"));
    EXPECT_EQ(row(1)->accessoryType(), TableViewCell::Accessory::DisclosureIndicator);
    EXPECT_EQ(NQHttpRateConfig().rowCount(), 0);

    // Ten characters are too few; nothing is stored.
    typeAndRegister(QStringLiteral("1380013800"));
    AlertView* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QString());
    EXPECT_EQ(alert->message(), kWrongNumber);
    EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("确定")});
    answer(alert);
    EXPECT_TRUE(storedNumber().isNull());

    // Eleven pass; without a home city nothing is stored or sent.
    typeAndRegister(QStringLiteral("13800138000"));
    alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), kNoCity);
    answer(alert);
    EXPECT_TRUE(storedNumber().isNull());
    EXPECT_TRUE(registrations().empty());

    // The city row opens the picker for the registration.
    EXPECT_TRUE(plenvix::test::clickRow(screen->selfUITableView(), {0, 1}));
    ASSERT_TRUE(waitFor([this] { return registrationNavigation()->viewControllers().size() == 2; }));
    auto* picker = qobject_cast<NQCityViewController*>(registrationNavigation()->topViewController());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->title(), QStringLiteral("归属地城市"));
    EXPECT_TRUE(picker->isCommingRegister());
    EXPECT_EQ(picker->delegate(), screen);
    TableView* cities = picker->selfTableView();
    EXPECT_EQ(cities->sectionIndexTitles().mid(0, 4),
              (QStringList{QStringLiteral("当前"), QStringLiteral("B"), QStringLiteral("T"), QStringLiteral("H")}));
    ASSERT_EQ(cities->headerTitleForSection(3), QStringLiteral("河北省"));
    ASSERT_EQ(cities->cellForRowAtIndexPath({3, 1})->textLabel()->text(), QStringLiteral("唐山市"));
    EXPECT_TRUE(plenvix::test::clickRow(cities, {3, 1}));
    alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("设置归属地"));
    EXPECT_EQ(alert->message(), QStringLiteral("设置新的归属地为:河北省-唐山市"));
    answer(alert, 1);
    ASSERT_TRUE(waitFor([this] { return registrationNavigation()->viewControllers().size() == 1; }));
    EXPECT_EQ(NQUtils::getPhoneLocationProv(), QStringLiteral("河北省"));
    EXPECT_EQ(NQUtils::getPhoneLocationCity(), QStringLiteral("唐山市"));
    // The row shows the city at once; what was typed is still there.
    EXPECT_EQ(row(1)->inputText()->text(), QStringLiteral("唐山市"));
    EXPECT_EQ(screen->currentText()->text(), QStringLiteral("13800138000"));
    // The registration request carries the location: no upload of its own.
    spin(200);
    EXPECT_TRUE(uploads().empty());

    server->script("RCityRequest", answeredAfter(300));
    EXPECT_TRUE(plenvix::test::clickReaches(screen->registerButton()));
    EXPECT_EQ(ProgressHUD::allHUDsForView(screen->view()).size(), 1);
    alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), kRegistered);
    EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("确定")});
    EXPECT_TRUE(ProgressHUD::allHUDsForView(screen->view()).isEmpty());
    ASSERT_EQ(registrations().size(), 1u);
    const QString body = QString::fromStdString(registrations().front().body);
    EXPECT_TRUE(body.contains(QStringLiteral("<ISDN>13800138000</ISDN>"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("<PROV>河北省</PROV>")));
    EXPECT_TRUE(body.contains(QStringLiteral("<CITY>唐山市</CITY>")));
    EXPECT_EQ(monitorStarts, 0);

    answer(alert);
    ASSERT_TRUE(waitFor([this] { return home->presentedViewController() == nullptr; }));
    EXPECT_EQ(monitorStarts, 1);
    EXPECT_EQ(storedNumber(), QStringLiteral("13800138000"));
    EXPECT_TRUE(exits.isEmpty());
    // The home screen shows again and fetches the test script today.
    ASSERT_TRUE(waitFor([this] { return !server->requestsOfKind("BobScriptRequest").empty(); }, 30000));
    EXPECT_TRUE(waitFor([] { return NQHttpRateConfig().rowCount() > 0; }, 30000));
    EXPECT_TRUE(waitFor(
        [] {
            return UserDefaults::standard().objectForKey(DefaultsKeys::UpdateConfigDate).toDateTime().date()
                == QDate::currentDate();
        },
        30000));
}

// What the number test lets through: characters are counted (not digits),
// and a tab or line break is refused with the wrong-number alert. An
// accepted number is stopped by the missing city; neither stores it.
TEST_F(RegistrationTest, NumbersAreJudgedByLengthAndRecordSafeCharacters)
{
    ASSERT_NO_FATAL_FAILURE(startFresh());
    const QString tenSmileys = QString(10, QChar(0x263A));
    const QString elevenWide = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(11);
    const struct {
        QString number;
        bool accepted;
    } cases[] = {
        {QStringLiteral(""), false},
        {QStringLiteral("1380013800"), false},
        {QStringLiteral("13800138000"), true},
        {QStringLiteral("138001380001234"), true},
        {QStringLiteral("abcdefghijk"), true},
        {QStringLiteral("１３８００１３８０００"), true},
        {tenSmileys, false},
        // Eleven characters outside the basic plane: 22 UTF-16 units, 11 characters.
        {elevenWide, true},
        {QStringLiteral("138\t0013800"), false},
        {QStringLiteral("13800138000\r"), false},
        {QStringLiteral("\n13800138000"), false},
        {QStringLiteral("1380013\r\n8000"), false},
    };
    for (const auto& c : cases) {
        UserDefaults::standard().removeObject(DefaultsKeys::PhoneNumber);
        EXPECT_EQ(NQRegisterViewController::isAcceptableNumber(c.number), c.accepted) << c.number.toStdString();
        typeAndRegister(c.number);
        AlertView* alert = waitForAlert();
        ASSERT_NE(alert, nullptr) << c.number.toStdString();
        EXPECT_EQ(alert->message(), c.accepted ? kNoCity : kWrongNumber) << c.number.toStdString();
        EXPECT_FALSE(UserDefaults::standard().hasKey(DefaultsKeys::PhoneNumber)) << c.number.toStdString();
        answer(alert);
    }
    EXPECT_TRUE(registrations().empty());
}

// Every way a registration fails (a reply without "200", a response that
// announces an empty body, a connection closed without a reply, no server
// at all) removes the number, and the alert's button ends the application
// with status 0. A stored home city is shown and needs no choice.
TEST_F(RegistrationTest, FailureRemovesTheNumberAndItsAlertEndsTheApplication)
{
    NQUtils::setPhoneLocationProv(QStringLiteral("浙江省"), QStringLiteral("杭州市"), true, false);
    ASSERT_NO_FATAL_FAILURE(startFresh());
    EXPECT_EQ(row(1)->inputText()->text(), QStringLiteral("杭州市"));

    plenvix::server::ScriptedReply refused = replyOf("<BusiMsg><StatusCode>503</StatusCode></BusiMsg>");
    // An error page whose text holds "200" is no answer.
    plenvix::server::ScriptedReply retryPage = replyOf("Service unavailable, retry in 2000 ms");
    retryPage.httpStatus = 503;
    plenvix::server::ScriptedReply empty;
    empty.zeroContentLength = true;
    plenvix::server::ScriptedReply closed;
    closed.closeWithoutReply = true;
    const struct {
        const char* name;
        std::optional<plenvix::server::ScriptedReply> reply; // none: no server listening
    } cases[] = {{"refused", refused},
                 {"a 503 page that mentions 2000", retryPage},
                 {"empty", empty},
                 {"closed", closed},
                 {"no server", std::nullopt}};
    for (const auto& c : cases) {
        exits.clear();
        if (c.reply) {
            server->script("RCityRequest", *c.reply);
        } else {
            UserDefaults::standard().setString(
                QStringLiteral("http://127.0.0.1:%1/hmu").arg(plenvix::test::freeLoopbackPort()),
                DefaultsKeys::ServerAddress);
        }
        typeAndRegister(QStringLiteral("13900139000"));
        AlertView* alert = waitForAlert();
        ASSERT_NE(alert, nullptr) << c.name;
        EXPECT_EQ(alert->message(), kFailed) << c.name;
        EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("确定")});
        EXPECT_TRUE(ProgressHUD::allHUDsForView(registration()->view()).isEmpty()) << c.name;
        EXPECT_FALSE(UserDefaults::standard().hasKey(DefaultsKeys::PhoneNumber)) << c.name;
        EXPECT_TRUE(exits.isEmpty()) << c.name;
        answer(alert);
        EXPECT_EQ(exits, QList<int>{0}) << c.name;
        // The screen stays: the application is ending.
        EXPECT_NE(home->presentedViewController(), nullptr);
    }
    EXPECT_EQ(monitorStarts, 0);

    // Nothing was registered, so the next start asks again.
    ASSERT_NO_FATAL_FAILURE(startFresh());
    EXPECT_NE(registration(), nullptr);
}

// The cancel button ends the application at once and leaves no number
// behind unless a registration succeeded: neither after the city was
// refused nor while the request is still on its way (the number goes out
// with the request and is stored only on the server's word), so the next
// start asks again.
TEST_F(RegistrationTest, CancelEndsTheApplicationAndLeavesNoNumber)
{
    ASSERT_NO_FATAL_FAILURE(startFresh());
    typeAndRegister(QStringLiteral("13800138000"));
    AlertView* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), kNoCity);
    answer(alert);
    EXPECT_TRUE(plenvix::test::clickReaches(registration()->cancelButton()));
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_FALSE(UserDefaults::standard().hasKey(DefaultsKeys::PhoneNumber));
    EXPECT_TRUE(registrations().empty());

    // With a city the request goes out; cancelled before its answer.
    exits.clear();
    NQUtils::setPhoneLocationProv(QStringLiteral("浙江省"), QStringLiteral("杭州市"), true, false);
    plenvix::server::ScriptedReply slow;
    slow.delayMs = 3000;
    server->script("RCityRequest", slow);
    typeAndRegister(QStringLiteral("13800138000"));
    ASSERT_TRUE(waitFor([this] { return registrations().size() == 1; }, 10000));
    EXPECT_TRUE(QString::fromStdString(registrations().front().body).contains(QStringLiteral("<ISDN>13800138000</ISDN>")));
    EXPECT_TRUE(storedNumber().isNull()) << "not stored before the server's word";
    // The progress overlay covers the screen while the request is out and
    // takes a click on "取消"; the keyboard still reaches the button.
    EXPECT_FALSE(plenvix::test::clickReaches(registration()->cancelButton())) << "the overlay takes the click";
    EXPECT_TRUE(exits.isEmpty());
    QWidget* window = registration()->view()->window();
    for (int tabs = 0; tabs < 10 && QApplication::focusWidget() != registration()->cancelButton(); ++tabs)
        plenvix::test::keyToFocus(window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), registration()->cancelButton());
    plenvix::test::keyToFocus(window, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_FALSE(UserDefaults::standard().hasKey(DefaultsKeys::PhoneNumber));
}

// "注册" pressed again (from the keyboard: the overlay takes clicks) with
// another number while the first request waits: the first request's
// answer, an acceptance that has already arrived when the second goes out,
// stores nothing and shows nothing. Only the second request's own answer
// counts: refused, no number is stored; accepted, its number is.
TEST_F(RegistrationTest, ASecondRegistrationTakesOnlyItsOwnAnswer)
{
    NQUtils::setPhoneLocationProv(QStringLiteral("浙江省"), QStringLiteral("杭州市"), true, false);
    ASSERT_NO_FATAL_FAILURE(startFresh());
    const QString first = QStringLiteral("13800138000");
    const QString second = QStringLiteral("13900139000");
    plenvix::server::ScriptedReply refused = replyOf("<BusiMsg><StatusCode>503</StatusCode></BusiMsg>");
    refused.delayMs = 1500;
    const struct {
        const char* name;
        plenvix::server::ScriptedReply secondReply;
        bool accepted;
    } cases[] = {
        {"the second refused", refused, false},
        {"the second accepted", answeredAfter(1500), true}, // last: its alert closes the screen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exits.clear();
        server->clearScripts();
        server->script("RCityRequest", answeredAfter(300));
        server->script("RCityRequest", c.secondReply);
        const std::size_t before = registrations().size();
        NQRegisterViewController* screen = registration();
        QWidget* window = screen->view()->window();

        typeAndRegister(first);
        ASSERT_TRUE(waitFor([&] { return registrations().size() == before + 1; }, 10000));
        // The other number typed and the button reached by the keyboard.
        // Tab goes round the registration's own controls, never through the
        // home screen's beneath.
        QWidget* cover = registrationNavigation()->view();
        const auto tabTo = [window, cover](QWidget* control) {
            for (int tabs = 0; tabs < 10 && QApplication::focusWidget() != control; ++tabs) {
                plenvix::test::keyToFocus(window, Qt::Key_Tab);
                if (!cover->isAncestorOf(QApplication::focusWidget()))
                    return false;
            }
            return QApplication::focusWidget() == control;
        };
        ASSERT_TRUE(tabTo(screen->currentText()));
        plenvix::test::keyToFocus(window, Qt::Key_A, Qt::ControlModifier);
        plenvix::test::typeToFocus(window, second);
        ASSERT_EQ(screen->currentText()->text(), second);
        ASSERT_TRUE(tabTo(screen->registerButton()));
        // The stand-in's acceptance of the first is read in one pass of the
        // event loop, and "注册" is pressed before the next.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        QCoreApplication::processEvents();
        plenvix::test::keyToFocus(window, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));

        ASSERT_TRUE(waitFor([&] { return registrations().size() == before + 2; }, 10000));
        EXPECT_TRUE(QString::fromStdString(registrations().back().body).contains(QStringLiteral("<ISDN>%1</ISDN>").arg(second)));
        spin(300);
        for (AlertView* alert : AlertView::visibleAlerts())
            ADD_FAILURE() << "before the second answer: " << alert->message().toStdString();
        EXPECT_FALSE(UserDefaults::standard().hasKey(DefaultsKeys::PhoneNumber)) << storedNumber().toStdString();
        EXPECT_EQ(ProgressHUD::allHUDsForView(screen->view()).size(), 1) << "the second request waits";

        AlertView* alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->message(), c.accepted ? kRegistered : kFailed);
        if (c.accepted)
            EXPECT_EQ(storedNumber(), second);
        else
            EXPECT_FALSE(UserDefaults::standard().hasKey(DefaultsKeys::PhoneNumber));
        answer(alert);
        spin(300);
        EXPECT_TRUE(AlertView::visibleAlerts().isEmpty()) << "one answer, one alert";
        EXPECT_EQ(exits, c.accepted ? QList<int>{} : QList<int>{0});
    }
}

namespace {

struct ChildRun {
    int exitCode = -1;
    bool normalExit = false;
    QString output;
    QString home;
};

ChildRun runChild(const QStringList& args)
{
    ChildRun run;
    static int instance = 0;
    run.home = plenvix::test::homeDir() + QStringLiteral("/registration-child-%1").arg(++instance);
    QDir().mkpath(run.home);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PLENVIX_HOME"), run.home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(plenvix::test::registrationChildExecutable(), args);
    if (!child.waitForStarted(10000))
        return run;
    // The stand-in answers from this process's threads while the child waits.
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished(5000);
    }
    run.normalExit = child.exitStatus() == QProcess::NormalExit;
    run.exitCode = child.exitCode();
    run.output = QString::fromUtf8(child.readAllStandardOutput());
    return run;
}

} // namespace

// In a process of its own the real end is seen from outside: after the
// failure alert, and on cancel, the application ends with status 0.
TEST_F(RegistrationTest, ChildProcessEndsWithStatusZero)
{
    server->script("RCityRequest", replyOf("<BusiMsg><StatusCode>503</StatusCode></BusiMsg>"));
    const ChildRun failed =
        runChild({QStringLiteral("failure"), QString::fromStdString(server->busiMsgUrl())});
    EXPECT_TRUE(failed.normalExit) << failed.output.toStdString();
    EXPECT_EQ(failed.exitCode, 0) << failed.output.toStdString();
    EXPECT_TRUE(failed.output.contains(QStringLiteral("alert: \\r\\n注册失败！"))) << failed.output.toStdString();
    EXPECT_FALSE(failed.output.contains(QStringLiteral("still running")));
    EXPECT_EQ(registrations().size(), 1u);
    QSettings settings(failed.home + QStringLiteral("/settings.ini"), QSettings::IniFormat);
    EXPECT_FALSE(settings.contains(DefaultsKeys::PhoneNumber));
    EXPECT_EQ(settings.value(DefaultsKeys::PhoneLocationCity).toString(), QStringLiteral("杭州市"));

    const ChildRun cancelled = runChild({QStringLiteral("cancel")});
    EXPECT_TRUE(cancelled.normalExit);
    EXPECT_EQ(cancelled.exitCode, 0) << cancelled.output.toStdString();
    EXPECT_FALSE(cancelled.output.contains(QStringLiteral("alert:")));
}
