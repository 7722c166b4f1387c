// The settings screen offscreen: its seven rows in order with their texts
// and accessories, what each tap shows or stores (own number, advanced
// functions with their password, device identity, about), a home-city
// change through the city picker (which starts a registration upload to
// the test server stand-in), the report upload row, and the rows that the
// screen does not show but that exist with the same contract.
#include "ConfigScreensSupport.h"
#include "UserInput.h"
#include "TestSupport.h"

#include "core/DeviceInfo.h"
#include "core/NQUtils.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ProgressHUD.h"
#include "radio/NQCellMapTable.h"
#include "platform/ui/TextField.h"
#include "reports/NQReportPing.h"
#include "reports/NQSilenceLogUploader.h"
#include "ui/reports/NQAdvanceFunction.h"
#include "ui/reports/NQCityViewController.h"
#include "ui/reports/NQReportMainController.h"
#include "ui/reports/NQSelectionViewController.h"
#include "ui/reports/NQConfigMainViewController.h"
#include "ui/reports/NQServerAddress.h"
#include "ui/reports/NQServerAddressDouble.h"
#include "ui/reports/NQSettingConfigDownload.h"
#include "ui/reports/NQSettingHistory.h"
#include "ui/reports/NQMapBSDownload.h"
#include "ui/reports/NQSettingItemUploadMode.h"
#include "ui/reports/NQSettingRigest.h"
#include "ui/reports/NQSettingsViewController.h"

#include <sqlite3.h>

using plenvix::test::spin;
using plenvix::test::TestServerProcess;
using plenvix::test::waitFor;

namespace {

// Lines of one tag the stand-in has received.
QStringList receivedLines(const QString& dataDir, const QString& tag)
{
    // An empty list covers a database that cannot be opened as well as one with no line of this
    // tag, so callers can poll this function while the server is still writing.
    QStringList lines;
    sqlite3* db = nullptr;
    const QByteArray path = (dataDir + QStringLiteral("/testserver.sqlite")).toUtf8();
    // Opened without the create flag, a missing file makes the open fail instead of leaving an
    // empty database in the server's directory.
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it has to be closed;
        // closing a null one does nothing.
        sqlite3_close(db);
        return lines;
    }
    // The server process may be writing to the same file. A lock is waited out for up to two
    // seconds before a call gives up with a busy result.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* statement = nullptr;
    // The order by id makes last() on the result the line with the highest id, which the city test
    // relies on.
    if (sqlite3_prepare_v2(db, "select line from upload_line where tag = ? order by id", -1, &statement, nullptr)
        == SQLITE_OK) {
        const QByteArray t = tag.toUtf8();
        // The length is in UTF-8 bytes, not characters. SQLITE_TRANSIENT makes SQLite take its own
        // copy, so the statement does not depend on the byte array, which goes out of scope before
        // the finalize below.
        sqlite3_bind_text(statement, 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        // Any result other than a row ends the loop, so an error midway returns the lines read up
        // to then.
        while (sqlite3_step(statement) == SQLITE_ROW)
            lines << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    // Finalizing comes before closing, because sqlite3_close refuses to close a connection that
    // still has a statement. After a failed prepare the statement is null, and finalizing null
    // does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return lines;
}

// The settings screen is built by showSettings and not during set-up, so that a test can first
// store the number, city or server address that the screen is to find.
class SettingsTest : public ConfigScreensFixture {
protected:
    // The uploader is one shared instance that outlives the test. It is brought to rest and its
    // registration flag and delegate are cleared before the screen is released, so that a running
    // upload does not carry over into the next test.
    void TearDown() override
    {
        // Waits at most 20 seconds. The result is not checked here, so a timeout does not fail the
        // test by itself.
        NQSilenceLogUploader::sharedInstance().waitForIdle(20000);
        NQSilenceLogUploader::sharedInstance().setIsRegist(false);
        NQSilenceLogUploader::sharedInstance().setDelegate(nullptr);
        settings.reset();
        ConfigScreensFixture::TearDown();
    }

    // Has to run before table(), tap() and detailOf(), which all go through the settings pointer.
    void showSettings()
    {
        settings = std::make_shared<NQSettingsViewController>();
        push(settings);
    }
    TableView* table() const { return settings->selfTableView(); }
    void tap(int row) { EXPECT_TRUE(plenvix::test::clickRow(table(), {0, row})); }
    // rowsOf gives "text|detail" for a row, and section() from field 1 keeps everything after the
    // first bar: "手机归属地|杭州" becomes "杭州". A row number beyond the end also gives an empty string,
    // because value() falls back to a default.
    QString detailOf(int row) const { return rowsOf(table()).value(row).section(QLatin1Char('|'), 1); }

    std::shared_ptr<NQSettingsViewController> settings;
};

// The values are the row indexes in the table, so their order has to follow the screen: Upload is
// 0, Location is 5 and About is 6. The enum is unscoped so that the names can be passed directly
// as int rows.
enum SettingsRow { Upload, Number, Udid, Version, Advance, Location, About };

} // namespace

TEST_F(SettingsTest, SevenRowsInOrderWithTheirTextsAndAccessories)
{
    UserDefaults::standard().setString(QStringLiteral("13800138000"), DefaultsKeys::PhoneNumber);
    UserDefaults::standard().setString(QStringLiteral("杭州"), DefaultsKeys::PhoneLocationCity);
    showSettings();
    // Comparing the whole list checks the number of rows and their order together with the texts;
    // an added or moved row fails here and also means changing SettingsRow.
    EXPECT_EQ(rowsOf(table()), (QStringList{
                                   "上传报告|",
                                   "本机号码|13800138000",
                                   "本机UDID|" + DeviceInfo::getImei(),
                                   "软件版本|" + QStringLiteral(PLENVIX_VERSION) + ".BU.DE",
                                   "高级功能|未开启",
                                   "手机归属地|杭州",
                                   "关于|",
                               }));
    using A = TableViewCell::Accessory;
    // Indexed by row like SettingsRow: the entries with None are Udid, Version and About, although
    // Udid and About do react to a tap.
    const QList<A> accessories = {A::DisclosureIndicator, A::DisclosureIndicator, A::None, A::None,
                                  A::DisclosureIndicator, A::DisclosureIndicator, A::None};
    for (int r = 0; r < accessories.size(); ++r)
        EXPECT_EQ(table()->cellForRowAtIndexPath({0, r})->accessoryType(), accessories[r]) << r;
}

// Stores neither number nor city before opening the screen, so the rows show their fallbacks: an
// empty detail for the number and "未知" for the city.
TEST_F(SettingsTest, EmptyProfileShowsNoNumberAndAnUnknownCity)
{
    showSettings();
    EXPECT_EQ(detailOf(Number), QString());
    EXPECT_EQ(detailOf(Location), QStringLiteral("未知"));
    // Without a stored number a tap shows nothing.
    tap(Number);
    // Runs the event loop briefly, so that an alert shown with a delay would be there before its
    // absence is checked.
    spin(50);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
}

TEST_F(SettingsTest, IdentityAboutAndVersionTaps)
{
    showSettings();
    tap(Udid);
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->title(), QStringLiteral("本机UDID"));
    EXPECT_EQ(topAlert()->message(), DeviceInfo::getImei());
    EXPECT_EQ(topAlert()->buttonTitles(), QStringList{"取消"});
    // Closed before the next tap; otherwise topAlert() could still return this dialogue and the
    // checks for the next row would look at the wrong one.
    closeAlerts();

    tap(About);
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->title(), QStringLiteral("关于"));
    EXPECT_EQ(topAlert()->message(), QStringLiteral("\r\n莫尔万塔通信技术有限公司\r\n\r\n@2015"));
    EXPECT_EQ(topAlert()->buttonTitles(), QStringList{"确定"});
    closeAlerts();

    tap(Version);
    spin(50);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    // The version row neither asks anything nor pushes a screen, so the settings screen is still
    // on top.
    EXPECT_EQ(top(), settings.get());
}

// The dialogue is driven as a chain: each rejected entry brings up the next prompt without another
// tap on the row, until a valid entry or cancel ends it.
TEST_F(SettingsTest, NewNumberIsAskedAgainUntilValidAndThenOnlyStored)
{
    UserDefaults::standard().setString(QStringLiteral("13800138000"), DefaultsKeys::PhoneNumber);
    showSettings();
    tap(Number);
    AlertView* ask = topAlert();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->title(), QStringLiteral("请输入新的本机号码"));
    EXPECT_EQ(ask->message(), QStringLiteral("旧号码（13800138000）"));
    EXPECT_EQ(ask->tag(), 100);
    EXPECT_EQ(ask->buttonTitles(), (QStringList{"取消", "确定"}));
    EXPECT_EQ(ask->alertViewStyle(), AlertView::Style::PlainTextInput);

    // Invalid entries: asked again with the rejected text, the old number kept.
    for (const QString& wrong : {QStringLiteral("1380013800"), QStringLiteral("138001380001"), QStringLiteral("1380013800a"),
                                 QStringLiteral("")}) {
        // The four entries are ten digits, twelve digits, eleven characters ending in a letter,
        // and nothing at all. The prompt after each one quotes the rejected text, where the first
        // prompt quoted the old number.
        answerTopAlert(wrong, 1);
        ASSERT_NE(topAlert(), nullptr) << wrong;
        EXPECT_EQ(topAlert()->title(), QStringLiteral("请输入新的本机号码"));
        EXPECT_EQ(topAlert()->message(), QStringLiteral("无效手机号(%1)，请重新输入。").arg(wrong));
        EXPECT_EQ(topAlert()->tag(), 100);
        EXPECT_EQ(UserDefaults::standard().stringForKey(DefaultsKeys::PhoneNumber), QStringLiteral("13800138000"));
    }
    // Cancel changes nothing and asks nothing more.
    answerTopAlert(QStringLiteral("13900139000"), 0);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    EXPECT_EQ(UserDefaults::standard().stringForKey(DefaultsKeys::PhoneNumber), QStringLiteral("13800138000"));

    tap(Number);
    answerTopAlert(QStringLiteral("13900139000"), 1);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    EXPECT_EQ(UserDefaults::standard().stringForKey(DefaultsKeys::PhoneNumber), QStringLiteral("13900139000"));
    EXPECT_EQ(detailOf(Number), QStringLiteral("13900139000"));
    // Unlike a change of city, a new number does not start an upload; it only reaches the defaults
    // and the row.
    EXPECT_FALSE(NQSilenceLogUploader::sharedInstance().isUploading());
}

TEST_F(SettingsTest, PasswordOpensAndClosesTheAdvancedFunctions)
{
    showSettings();
    struct Step {
        const char* name;
        QString entry;
        int button;
        bool advancedAfter;
        QString promptAfter; // the alert shown afterwards, "" for none
    };
    // The steps build on one another and cannot be reordered: the state left by one, both the flag
    // and a prompt still open, is where the next begins. The same correct entry therefore opens
    // the functions in the fourth step and closes them in the fifth.
    const QList<Step> steps = {
        {"cancel", NQAdvanceFunction::password(), 0, false, ""},
        {"wrong case", "wdqt80472653", 1, false, "输入密码错误，请重新输入！"},
        {"wrong again", "Wdqt8047265", 1, false, "输入密码错误，请重新输入！"},
        {"right after a wrong one", NQAdvanceFunction::password(), 1, true, ""},
        {"right again closes", NQAdvanceFunction::password(), 1, false, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // A wrong entry leaves a new prompt open, and the next step answers that one. The row is
        // tapped only when no prompt is left, which happens in steps one, two and five.
        if (!topAlert()) {
            tap(Advance);
            ASSERT_NE(topAlert(), nullptr);
            EXPECT_EQ(topAlert()->title(), QStringLiteral("请输入密码"));
            EXPECT_TRUE(topAlert()->message().isEmpty());
        }
        // The entry is shown as plain text, in the first prompt as well as in the one that follows
        // a wrong entry.
        EXPECT_EQ(topAlert()->textFieldAtIndex(0)->echoMode(), QLineEdit::Normal);
        answerTopAlert(step.entry, step.button);
        EXPECT_EQ(UserDefaults::standard().boolForKey(DefaultsKeys::FunctionAdvance), step.advancedAfter);
        EXPECT_EQ(detailOf(Advance), step.advancedAfter ? QStringLiteral("已开启") : QStringLiteral("未开启"));
        if (step.promptAfter.isEmpty()) {
            EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
        } else {
            ASSERT_NE(topAlert(), nullptr);
            EXPECT_EQ(topAlert()->title(), step.promptAfter);
            EXPECT_TRUE(topAlert()->message().isEmpty());
            EXPECT_EQ(topAlert()->tag(), 100);
            EXPECT_EQ(topAlert()->buttonTitles(), (QStringList{"取消", "确定"}));
        }
    }
    // The flag was written to the settings file at once.
    UserDefaults::standard().reload();
    // The last step switched the functions off again, so false is the value expected after
    // rereading the file.
    EXPECT_FALSE(UserDefaults::standard().boolForKey(DefaultsKeys::FunctionAdvance));
}

// The advanced functions opened here show on the configuration menu.
TEST_F(SettingsTest, OpenedAdvancedFunctionsShowOnTheConfigurationMenu)
{
    // The menu is created after the flag has been set, so this checks what a newly opened menu
    // shows and not whether one already open follows the change.
    showSettings();
    tap(Advance);
    answerTopAlert(NQAdvanceFunction::password(), 1);
    auto menu = std::make_shared<NQConfigMainViewController>();
    push(menu);
    EXPECT_EQ(menu->tableView()->numberOfRowsInSection(0), 6);
}

// Follows a change of city from the tap through the picker and its confirmation to the rebuilt
// rows, and then over the upload to the line stored by the server. The server address has to be in
// the defaults before the city is confirmed, since that starts the upload.
TEST_F(SettingsTest, CityChangeShowsTheNewCityAndRegistersItWithTheServer)
{
    TestServerProcess standIn;
    ASSERT_TRUE(standIn.start()) << standIn.output().toStdString();
    UserDefaults::standard().setString(standIn.busiMsgUrl(), DefaultsKeys::ServerAddress);
    UserDefaults::standard().setString(QStringLiteral("13800138000"), DefaultsKeys::PhoneNumber);
    UserDefaults::standard().setString(QStringLiteral("北京市"), DefaultsKeys::PhoneLocationCity);
    // The picker has to be registered under its identifier for the row to open it;
    // CityRowWithoutThePickerOpensNothing shows the tap without this step.
    board().registerViewController<NQCityViewController>(NQCityViewController::StoryboardIdentifier);
    showSettings();
    // Kept only to compare addresses later. The change of city replaces the rows, so this pointer
    // must not be dereferenced after it.
    NQSettingItemBase* oldRow = settings->itemAt(Location);

    tap(Location);
    ASSERT_TRUE(waitFor([this] { return qobject_cast<NQCityViewController*>(top()) && top()->isAppeared(); }));
    auto* picker = qobject_cast<NQCityViewController*>(top());
    EXPECT_EQ(picker->title(), QStringLiteral("归属地城市"));
    EXPECT_EQ(picker->delegate(), settings.get());
    EXPECT_FALSE(picker->isCommingRegister());
    EXPECT_TRUE(plenvix::test::clickRow(picker->selfTableView(), {11, 0})); // 浙江省, 杭州市
    ASSERT_TRUE(waitFor([] { return topAlert() != nullptr; }));
    EXPECT_TRUE(plenvix::test::clickAlertButton(topAlert(), 1)); // 确定
    // The rows are checked only once the picker has gone and the settings screen has appeared
    // again.
    ASSERT_TRUE(waitFor([this] { return top() == settings.get() && settings->isAppeared(); }));

    // The rows were made anew and read the new city; still seven of them.
    EXPECT_EQ(settings->itemsArray().size(), 7u);
    EXPECT_NE(settings->itemAt(Location), oldRow);
    EXPECT_EQ(rowsOf(table()).value(Location), QStringLiteral("手机归属地|杭州市"));

    // The registration upload carried the new home location to the server.
    ASSERT_TRUE(waitFor([&] { return !receivedLines(standIn.dataDir(), QStringLiteral("RCITY")).isEmpty(); }, 20000));
    const QString line = receivedLines(standIn.dataDir(), QStringLiteral("RCITY")).last();
    // City and province travel in the line in the encoded form of getHexString, so the expected
    // names are passed through the same function before the search.
    EXPECT_TRUE(line.contains(NQUtils::getHexString(QStringLiteral("杭州市")))) << line;
    EXPECT_TRUE(line.contains(NQUtils::getHexString(QStringLiteral("浙江省")))) << line;
    // The line can be in the server's database before the uploader has finished its own side.
    // Waiting for idle comes first, so that the flag for the uploaded location is read after the
    // end of the upload.
    EXPECT_TRUE(NQSilenceLogUploader::sharedInstance().waitForIdle(20000));
    EXPECT_TRUE(NQUtils::isPhoneLocationUpload());
}

TEST_F(SettingsTest, CityRowWithoutThePickerOpensNothing)
{
    showSettings();
    tap(Location);
    // Allows time for a push that starts late, so that the check below does not pass merely
    // because it ran too early.
    spin(100);
    EXPECT_EQ(top(), settings.get());
}

TEST_F(SettingsTest, UploadRowWithNothingToSendSaysSoAndWithResultsSendsThem)
{
    TestServerProcess standIn;
    ASSERT_TRUE(standIn.start()) << standIn.output().toStdString();
    UserDefaults::standard().setString(standIn.busiMsgUrl(), DefaultsKeys::ServerAddress);
    showSettings();
    tap(Upload);
    // The upload starts 0.1 s after the tap.
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    ASSERT_TRUE(waitFor([] { return topAlert() != nullptr; }));
    EXPECT_EQ(topAlert()->title(), QStringLiteral("没有需要上传的测试报告"));
    EXPECT_FALSE(settings->hud()->isShowing());
    // Without closing this alert the wait after the second tap would end at once on the old
    // message.
    closeAlerts();

    // One committed ping result is enough to turn the same row from "nothing to send" into a real
    // upload.
    NQReportPing result;
    result.setDESNAME(QStringLiteral("ping me"));
    result.commit();
    tap(Upload);
    ASSERT_TRUE(waitFor([] { return topAlert() != nullptr; }, 20000));
    EXPECT_EQ(topAlert()->message(), QStringLiteral("报告上传成功"));
    EXPECT_FALSE(settings->hud()->isShowing());
    // A fresh object is used just to ask for the count of unsent ping results; zero means that the
    // one committed above is now marked as sent.
    EXPECT_EQ(NQReportPing().unUploadCount(), 0);
}

// ----------------------------------------------------- rows not on the screen

TEST_F(SettingsTest, ServerAddressRowsStoreWhatWasTyped)
{
    showSettings();
    struct Case {
        const char* name;
        std::function<std::unique_ptr<NQSettingItemBase>()> make;
        QString key;
        QString shownBefore;
    };
    // The rows are held as factories, so each is created within its own pass of the loop. The two
    // differ in their key and in what they show with nothing stored: the first falls back to the
    // built-in address, the second stays empty.
    const QList<Case> cases = {
        {"main", [this] { return NQSettingItemBase::create<NQServerAddress>(settings.get()); },
         DefaultsKeys::ServerAddress, NQUtils::builtInServerURL()},
        {"second", [this] { return NQSettingItemBase::create<NQServerAddressDouble>(settings.get()); },
         DefaultsKeys::ServerAddressDouble, QStringLiteral("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<NQSettingItemBase> row = c.make();
        EXPECT_EQ(row->cellText(), QStringLiteral("服务器地址"));
        EXPECT_EQ(row->cellDetailText(), c.shownBefore);
        EXPECT_EQ(row->accessoryType(), 1);
        // Whatever is typed gets stored, without a check of its form. The empty entry comes last,
        // so the cancel check after the loop expects an empty stored address.
        for (const QString& typed : {QStringLiteral("http://10.0.0.1:9901/hmu"), QStringLiteral("not an address"),
                                     QStringLiteral("")}) {
            // Read before the prompt opens, because both its message and its text field are to
            // show this value. In the second pass it is the address stored by the first.
            const QString current = row->cellDetailText();
            row->didSelect();
            AlertView* ask = topAlert();
            ASSERT_NE(ask, nullptr);
            EXPECT_EQ(ask->title(), QStringLiteral("请输入新的服务器地址"));
            EXPECT_EQ(ask->message(), QStringLiteral("当前服务器地址（%1）").arg(current));
            EXPECT_EQ(ask->textFieldAtIndex(0)->text(), current);
            answerTopAlert(typed, 1);
            // For the empty entry the string comparison alone would not tell a stored empty value
            // from a missing key. Once stored, the empty value also replaces the built-in address
            // in the row.
            EXPECT_TRUE(UserDefaults::standard().hasKey(c.key));
            EXPECT_EQ(UserDefaults::standard().stringForKey(c.key), typed);
            EXPECT_EQ(row->cellDetailText(), typed);
        }
        // Cancel keeps the stored address.
        row->didSelect();
        answerTopAlert(QStringLiteral("http://elsewhere/"), 0);
        EXPECT_EQ(UserDefaults::standard().stringForKey(c.key), QStringLiteral(""));
    }
}

// The row itself is the list's delegate: a tap in the list reaches the row, which stores the mode,
// so the row has to stay alive while the list is in use.
TEST_F(SettingsTest, UploadModeRowStoresTheChoice)
{
    board().registerViewController<NQSelectionViewController>(NQSelectionViewController::StoryboardIdentifier);
    showSettings();
    std::unique_ptr<NQSettingItemUploadMode> row = NQSettingItemBase::create<NQSettingItemUploadMode>(settings.get());
    EXPECT_EQ(row->cellText(), QStringLiteral("上传模式"));
    // None stored: the packed mode is stored first.
    EXPECT_EQ(UserDefaults::standard().stringForKey(DefaultsKeys::UploadMode), QStringLiteral("打包上传"));
    EXPECT_EQ(row->cellDetailText(), QStringLiteral("打包上传"));

    row->didSelect();
    ASSERT_TRUE(waitFor([this] { return qobject_cast<NQSelectionViewController*>(top()) && top()->isAppeared(); }));
    auto* list = qobject_cast<NQSelectionViewController*>(top());
    EXPECT_EQ(list->type(), QStringLiteral("上传模式"));
    EXPECT_EQ(list->typeArray(), (QStringList{"单个上传", "打包上传"}));
    // The stored "打包上传" is the second option, hence index 1.
    EXPECT_EQ(list->currentSelect(), 1);
    EXPECT_EQ(list->delegate(), row.get());

    // Ends on index 0 on purpose: that differs from the mode stored by default, so the reopened
    // list below can show that it starts from the stored choice.
    for (const auto& [index, stored] : QList<QPair<int, QString>>{{0, "单个上传"}, {1, "打包上传"}, {0, "单个上传"}}) {
        EXPECT_TRUE(plenvix::test::clickRow(list->selfTableView(), {0, index}));
        EXPECT_EQ(UserDefaults::standard().stringForKey(DefaultsKeys::UploadMode), stored);
        // The stored value is checked right after the tap, while the row's text is given time to
        // follow.
        ASSERT_TRUE(waitFor([&] { return row->cellDetailText() == stored; }));
    }
    popTo(settings.get());
    row->didSelect();
    ASSERT_TRUE(waitFor([this] { return qobject_cast<NQSelectionViewController*>(top()) && top()->isAppeared(); }));
    EXPECT_EQ(qobject_cast<NQSelectionViewController*>(top())->currentSelect(), 0);
}

TEST_F(SettingsTest, ConfigurationAndHistoryRowsOpenTheirScreens)
{
    board().registerViewController<NQConfigMainViewController>(QStringLiteral("NQConfigMainViewController"));
    board().registerViewController<NQReportMainController>(NQReportMainController::StoryboardIdentifier);
    showSettings();

    std::unique_ptr<NQSettingItemBase> config = NQSettingItemBase::create<NQSettingConfigDownload>(settings.get());
    EXPECT_EQ(config->cellText(), QStringLiteral("业务配置"));
    config->didSelect();
    ASSERT_TRUE(waitFor([this] { return dynamic_cast<NQConfigMainViewController*>(top()); }));
    auto* menu = dynamic_cast<NQConfigMainViewController*>(top());
    EXPECT_EQ(menu->title(), QStringLiteral("业务配置"));
    ASSERT_NE(menu->navigationItem()->rightBarButtonItem(), nullptr);
    EXPECT_EQ(menu->navigationItem()->rightBarButtonItem()->title(), QStringLiteral("更新配置"));
    // Back to the settings screen first, so that the history row is tried from the same starting
    // point as the configuration row.
    popTo(settings.get());

    std::unique_ptr<NQSettingItemBase> history = NQSettingItemBase::create<NQSettingHistory>(settings.get());
    EXPECT_EQ(history->cellText(), QStringLiteral("测试历史记录"));
    history->didSelect();
    ASSERT_TRUE(waitFor([this] { return qobject_cast<NQReportMainController*>(top()); }));
    EXPECT_EQ(top()->title(), QStringLiteral("测试历史记录"));
}

TEST_F(SettingsTest, ManualRegistrationTellsItsOutcomeAndOffersARetry)
{
    TestServerProcess standIn;
    ASSERT_TRUE(standIn.start()) << standIn.output().toStdString();
    UserDefaults::standard().setString(QStringLiteral("13800138000"), DefaultsKeys::PhoneNumber);
    showSettings();
    std::unique_ptr<NQSettingRigest> row = NQSettingItemBase::create<NQSettingRigest>(settings.get());
    EXPECT_EQ(row->cellText(), QStringLiteral("手动注册"));

    // Nobody listens: the failure dialogue; "继续注册" tries again.
    UserDefaults::standard().setString(QStringLiteral("http://127.0.0.1:%1/hmu").arg(plenvix::test::freeLoopbackPort()),
                                       DefaultsKeys::ServerAddress);
    // The address stored above names a free local port, so the attempt fails for want of a
    // listener and ends in the failure dialogue.
    row->didSelect();
    ASSERT_TRUE(waitFor([] { return topAlert() != nullptr; }, 20000));
    EXPECT_EQ(topAlert()->title(), QStringLiteral("注册失败"));
    EXPECT_EQ(topAlert()->message(), QStringLiteral("是否继续注册或者以后在系统设置中手动注册？"));
    EXPECT_EQ(topAlert()->buttonTitles(), (QStringList{"继续注册", "稍后注册"}));
    EXPECT_EQ(topAlert()->tag(), NQSettingRigest::kRegistFailedTag);
    // A failed attempt leaves the key absent; it is written on success, with the text "YES" and
    // not a date.
    EXPECT_FALSE(UserDefaults::standard().hasKey(DefaultsKeys::RegistDate));

    // The address is changed while the failure dialogue is still open. The retry can succeed only
    // if it reads the address again and does not reuse the one from the first attempt.
    UserDefaults::standard().setString(standIn.busiMsgUrl(), DefaultsKeys::ServerAddress);
    EXPECT_TRUE(plenvix::test::clickAlertButton(topAlert(), 0));
    // Waits for the title and not just for an alert, since the failure dialogue may still be on
    // top when the retry begins.
    ASSERT_TRUE(waitFor([] { return topAlert() && topAlert()->title() == QStringLiteral("注册成功"); }, 20000));
    EXPECT_EQ(topAlert()->buttonTitles(), QStringList{"确定"});
    EXPECT_EQ(UserDefaults::standard().stringForKey(DefaultsKeys::RegistDate), QStringLiteral("YES"));
    EXPECT_FALSE(receivedLines(standIn.dataDir(), QStringLiteral("RCITY")).isEmpty());
    closeAlerts();

    // "稍后注册" does nothing more.
    UserDefaults::standard().setString(QStringLiteral("http://127.0.0.1:%1/hmu").arg(plenvix::test::freeLoopbackPort()),
                                       DefaultsKeys::ServerAddress);
    // The success above does not disable the row: it tries to register again and, with no
    // listener, fails again.
    row->didSelect();
    ASSERT_TRUE(waitFor([] { return topAlert() != nullptr; }, 20000));
    EXPECT_TRUE(plenvix::test::clickAlertButton(topAlert(), 1));
    // Leaves time for a further attempt or dialogue to show itself before both are checked to be
    // absent.
    spin(300);
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    EXPECT_FALSE(NQSilenceLogUploader::sharedInstance().isUploading());
}

TEST_F(SettingsTest, BaseStationDownloadShowsItsOverlayUntilTheEnd)
{
    TestServerProcess standIn;
    ASSERT_TRUE(standIn.start()) << standIn.output().toStdString();
    struct Case {
        const char* name;
        QString server;
        bool stored;
    };
    const QList<Case> cases = {
        {"stand-in serves the city's file", standIn.busiMsgUrl(), true},
        {"nobody listens", QStringLiteral("http://127.0.0.1:%1/hmu").arg(plenvix::test::freeLoopbackPort()), false},
    };
    showSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied in each pass; the data stored by the first case would otherwise make the second
        // look as if its download had worked.
        NQCellMapTable().removeAll();
        UserDefaults::standard().setString(c.server, DefaultsKeys::ServerAddress);
        std::unique_ptr<NQMapBSDownload> row = NQSettingItemBase::create<NQMapBSDownload>(settings.get());
        EXPECT_EQ(row->cellText(), QStringLiteral("基站地图下载"));
        row->didSelect();
        QList<ProgressHUD*> overlays = ProgressHUD::allHUDsForView(navigation->view());
        // The overlay is there as soon as didSelect returns, without a wait. Exactly one also
        // means that the overlay of the previous case is no longer attached to the navigation
        // view.
        ASSERT_EQ(overlays.size(), 1);
        ProgressHUD* overlay = overlays.first();
        EXPECT_EQ(overlay->labelText(), QStringLiteral("基站地图数据下载中……"));
        // The overlay goes away after a failed download too, so its end says nothing about the
        // outcome; the cell table checked next does.
        ASSERT_TRUE(waitFor([overlay] { return !overlay->isShowing(); }, 20000));
        EXPECT_EQ(NQCellMapTable().isHasCellData(), c.stored);
        // The row is released before the next one is made, and the short spin lets pending events
        // run before overlays are counted again.
        row.reset();
        spin(10);
    }
}

