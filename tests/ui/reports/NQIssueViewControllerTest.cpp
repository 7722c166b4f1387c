// The complaint form against the test server stand-in: what an untouched
// form stores and sends, the choices made through the single-choice list
// (the complaint class keeps the content position, the date wheel, another
// place), a description of quotes, ampersands and Chinese kept intact, and
// the complaint web page of the stand-in with its overlay on a load and on
// a refused port.
#include "../../integration/UploaderTestSupport.h"
#include "UserInput.h"
#include "QtGTestPrinters.h"
#include "ScreenshotWhenAsked.h"

#include "core/DateTimeUtils.h"
#include "core/DeviceInfo.h"
#include "core/NQUtils.h"
#include "platform/foundation/AppInfo.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/Window.h"
#include "platform/web/WebEngineSetup.h"
#include "platform/web/WebPage.h"
#include "radio/NQCellMonitorParser.h"
#include "reports/NQFeedbackReport.h"
#include "ui/monitor/NQMonitorParserAccess.h"
#include "ui/reports/NQCellFeedBack.h"
#include "ui/reports/NQIssueViewController.h"
#include "ui/reports/NQSelectionViewController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUrlQuery>

using plenvix::test::spin;
using plenvix::test::waitFor;
using namespace uploadtest;

namespace {

class ComplaintForm : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        if (HasFatalFailure())
            return;
        UIAnimation::setAnimationsEnabled(false);
        dismissAlerts();
        UserDefaults::standard().setString(QStringLiteral("13800138000"), DefaultsKeys::PhoneNumber);
        // A radio monitor without a feed: the snapshots hold no cell, and
        // nothing asks the machine's own modem.
        parser = std::make_unique<NQCellMonitorParser>(nullptr);
        // The snapshot table of this test's fresh database.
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
        dismissAlerts();
        window.reset();
        navigation.reset();
        form.reset();
        NQMonitorParserAccess::setParser(nullptr);
        parser.reset();
        Storyboard::storyboardWithName(Storyboard::mainStoryboardName()).clear();
        UserDefaults::standard().removeObject(DefaultsKeys::FeedbackServerAddress);
        AppInfo::setDeviceModelFiles(QString(), QString());
        StandInTest::TearDown();
    }

    static void dismissAlerts()
    {
        for (AlertView* alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        waitFor([] { return AlertView::visibleAlerts().isEmpty(); }, 2000);
    }
    // Waits for the alert of the upload's end and answers it.
    static QString outcome()
    {
        if (!waitFor([] { return AlertView::visibleAlerts().size() == 1; }, 30000))
            return QStringLiteral("(no alert)");
        AlertView* alert = AlertView::topAlert();
        const QString message = alert->title() + alert->message();
        EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
        waitFor([] { return AlertView::visibleAlerts().isEmpty(); });
        return message;
    }

    QString value(int row) const
    {
        auto* cell = dynamic_cast<NQCellFeedBack*>(form->selfTableView()->cellForRowAtIndexPath({0, row}));
        return cell ? cell->feedContent()->text() : QStringLiteral("<no cell>");
    }

    // Taps a form row; returns the choice list it opened (null when none).
    std::shared_ptr<NQSelectionViewController> openRow(int row)
    {
        EXPECT_TRUE(plenvix::test::clickRow(form->selfTableView(), {0, row}));
        spin(50);
        if (navigation->viewControllers().size() != 2)
            return nullptr;
        auto list = std::dynamic_pointer_cast<NQSelectionViewController>(navigation->viewControllers().last());
        waitFor([&list] { return list && list->isAppeared(); }, 2000);
        return list;
    }
    // Chooses an entry in the list of that row and goes back to the form.
    void choose(int row, int index)
    {
        auto list = openRow(row);
        ASSERT_TRUE(list) << "row " << row << " opens the choice list";
        EXPECT_TRUE(plenvix::test::clickRow(list->selfTableView(), {0, index}));
        navigation->popViewControllerAnimated(false);
        ASSERT_TRUE(waitFor([this] { return form->isAppeared(); }, 2000));
    }

    static QList<QVariantMap> complaints()
    {
        return NQDatabase::sharedInstance().queryArray(QStringLiteral("select * from Feedback_Report order by _id"), {});
    }
    QStringList complaintLines() const
    {
        QStringList lines;
        for (const auto& line : server->store().linesWithTag("EX_CRF7"))
            lines << QString::fromStdString(line.text);
        return lines;
    }

    std::unique_ptr<NQCellMonitorParser> parser;
    std::shared_ptr<NQIssueViewController> form;
    std::shared_ptr<NavigationController> navigation;
    std::unique_ptr<Window> window;
};

} // namespace

// "终端型号" on a Linux machine, whose machine identifier (x86_64, aarch64)
// names no phone: the model its firmware gives (here a fixture of the DMI
// product name), not an empty row.
TEST_F(ComplaintForm, TerminalModelIsTheDevicesModelOnLinux)
{
    if (!DeviceInfo::hardwareNameFor(AppInfo::machineIdentifier()).isNull())
        GTEST_SKIP() << "the machine identifier names a phone here";
    const QString dmi = plenvix::test::homeDir() + QStringLiteral("/dmi_product_name");
    {
        QFile file(dmi);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("Plenvix Field Tablet T7\n");
    }
    AppInfo::setDeviceModelFiles(dmi, plenvix::test::homeDir() + QStringLiteral("/no-device-tree-model"));
    form->selfTableView()->reloadData();
    auto* cell = dynamic_cast<NQCellFeedBack*>(form->selfTableView()->cellForRowAtIndexPath({0, 5}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->feedTitle()->text(), QStringLiteral("终端型号"));
    EXPECT_EQ(value(5), QStringLiteral("Plenvix Field Tablet T7"));
    EXPECT_EQ(value(6), QStringLiteral("Plenvix Field Tablet T7 ") + DeviceInfo::getOSVersion());
}

// Submitting the form as it opens stores the defaults of every choice with
// both times in their formats, and one upload takes it to the stand-in.
TEST_F(ComplaintForm, UntouchedFormStoresItsDefaultsAndReachesTheStandIn)
{
    EXPECT_EQ(value(0), QStringLiteral("当前日期时间"));
    EXPECT_EQ(value(1), QStringLiteral("当前位置"));
    EXPECT_EQ(value(5), DeviceInfo::getHwVersion());
    EXPECT_EQ(value(6), DeviceInfo::getPlatformVersion());

    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    EXPECT_TRUE(plenvix::test::clickReaches(form->submitButton()));
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
    EXPECT_EQ(outcome(), QStringLiteral("报告上传成功"));

    const QList<QVariantMap> rows = complaints();
    ASSERT_EQ(rows.size(), 1);
    const QVariantMap row = rows.first();
    for (const char* zero : {"wsno", "planId", "taskId"})
        EXPECT_EQ(row.value(QString::fromLatin1(zero)).toInt(), 0) << zero;
    const QMap<QString, QString> texts{{"TROPOSITION", "无"}, {"TROFREQUENCY", "一次"}, {"TROCLASS", "移动语音"},
                                       {"TROITEMS", "无信号"}, {"TRODESC", "无"},        {"LON", ""},
                                       {"LAT", ""},             {"InOutRoom", ""}};
    for (auto it = texts.begin(); it != texts.end(); ++it)
        EXPECT_EQ(row.value(it.key()).toString(), it.value()) << it.key().toStdString();
    const QString troTime = row.value(QStringLiteral("TROTIME")).toString();
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^\\d{17}$")).match(troTime).hasMatch()) << troTime.toStdString();
    const QDateTime when = QDateTime::fromString(troTime, QStringLiteral("yyyyMMddHHmmsszzz"));
    EXPECT_GE(when, before);
    EXPECT_LE(when, after);
    const QString recTime = row.value(QStringLiteral("recTime")).toString();
    const QDateTime rec = QDateTime::fromString(recTime, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    ASSERT_TRUE(rec.isValid()) << recTime.toStdString();
    EXPECT_LE(qAbs(rec.secsTo(when)), 1);
    const int snapshot = row.value(QStringLiteral("endSignalId")).toInt();
    EXPECT_GT(snapshot, 0);
    EXPECT_EQ(NQDatabase::sharedInstance()
                  .queryArray(QStringLiteral("select _id from Signal_DicData where _id=?"), {snapshot})
                  .size(),
              1);
    EXPECT_EQ(row.value(QStringLiteral("upload")).toInt(), 1);

    EXPECT_EQ(uploads().size(), 1u);
    const QStringList lines = complaintLines();
    ASSERT_EQ(lines.size(), 1);
    for (const QString& text : {QStringLiteral("移动语音"), QStringLiteral("无信号"), QStringLiteral("一次")})
        EXPECT_TRUE(lines[0].contains(NQUtils::getHexString(text))) << text.toStdString();
    EXPECT_TRUE(lines[0].contains(troTime));

    // The form stays as it was: a second submit stores the same choices.
    EXPECT_TRUE(plenvix::test::clickReaches(form->submitButton()));
    EXPECT_EQ(outcome(), QStringLiteral("报告上传成功"));
    ASSERT_EQ(complaints().size(), 2);
    EXPECT_EQ(complaints()[1].value(QStringLiteral("TROCLASS")).toString(), QStringLiteral("移动语音"));
}

// Every choice row opens the single-choice list with its title, list and
// current index; the answer changes the row. A change of class keeps the
// content's position; the two device rows open nothing.
TEST_F(ComplaintForm, ChoicesGoThroughTheSingleChoiceList)
{
    const QList<QPair<QString, QStringList>> lists{
        {"发生时间", {"当前日期时间", "设置日期时间"}},
        {"发生位置", {"当前位置", "其他位置"}},
        {"发生频率", {"一次", "几次", "频繁"}},
        {"投诉类型", {"移动语音", "2G/3G上网"}},
        {"投诉内容", {"无信号", "信号弱/不稳定", "有信号无法接通", "通话质量", "掉话"}},
    };
    for (int row = 0; row < lists.size(); ++row) {
        auto list = openRow(row);
        ASSERT_TRUE(list) << row;
        EXPECT_EQ(list->type(), lists[row].first);
        EXPECT_EQ(list->typeArray(), lists[row].second);
        EXPECT_EQ(list->currentSelect(), 0);
        EXPECT_EQ(list->delegate(), static_cast<NQSelectionViewControllerDelegate*>(form.get()));
        navigation->popViewControllerAnimated(false);
        ASSERT_TRUE(waitFor([this] { return form->isAppeared(); }, 2000));
    }
    for (int row : {5, 6}) {
        EXPECT_TRUE(plenvix::test::clickRow(form->selfTableView(), {0, row}));
        spin(50);
        EXPECT_EQ(navigation->viewControllers().size(), 1) << row;
    }

    choose(2, 2);
    EXPECT_EQ(value(2), QStringLiteral("频繁"));
    choose(4, 3);
    EXPECT_EQ(value(4), QStringLiteral("通话质量"));
    choose(3, 1);
    EXPECT_EQ(value(3), QStringLiteral("2G/3G上网"));
    EXPECT_EQ(form->contentCurrentIndex(), 3);
    EXPECT_EQ(value(4), QStringLiteral("有信号无法登录"));
    auto contents = openRow(4);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->typeArray(), (QStringList{"无信号", "频繁掉线", "网速慢", "有信号无法登录", "网页无法正常打开"}));
    EXPECT_EQ(contents->currentSelect(), 3);
    navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(waitFor([this] { return form->isAppeared(); }, 2000));

    EXPECT_TRUE(plenvix::test::clickReaches(form->submitButton()));
    EXPECT_EQ(outcome(), QStringLiteral("报告上传成功"));
    const QVariantMap stored = complaints().value(0);
    EXPECT_EQ(stored.value(QStringLiteral("TROFREQUENCY")).toString(), QStringLiteral("频繁"));
    EXPECT_EQ(stored.value(QStringLiteral("TROCLASS")).toString(), QStringLiteral("2G/3G上网"));
    EXPECT_EQ(stored.value(QStringLiteral("TROITEMS")).toString(), QStringLiteral("有信号无法登录"));
}

// "设置日期时间" lays the wheel over the list; back on the form the row
// shows the wheel's date, which is the one stored.
TEST_F(ComplaintForm, SetTimeShowsTheWheelAndStoresItsDate)
{
    auto list = openRow(0);
    ASSERT_TRUE(list);
    EXPECT_TRUE(plenvix::test::clickRow(list->selfTableView(), {0, 1}));
    DatePicker* wheel = form->datePicker();
    ASSERT_TRUE(wheel);
    EXPECT_TRUE(wheel->isVisible());
    EXPECT_EQ(wheel->parentWidget(), navigation->view());
    EXPECT_EQ(wheel->geometry().bottom(), navigation->view()->height() - 1);
    const QDateTime chosen(QDate(2014, 5, 6), QTime(7, 8, 9));
    wheel->setDate(chosen);
    // Back to the current time and again to the wheel: it comes and goes.
    EXPECT_TRUE(plenvix::test::clickRow(list->selfTableView(), {0, 0}));
    EXPECT_FALSE(wheel->isVisible());
    EXPECT_TRUE(plenvix::test::clickRow(list->selfTableView(), {0, 1}));
    EXPECT_TRUE(wheel->isVisible());
    navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(waitFor([this] { return form->isAppeared(); }, 2000));
    EXPECT_FALSE(wheel->isVisible());
    EXPECT_EQ(value(0), QStringLiteral("2014-05-06 07:08:09"));

    EXPECT_TRUE(plenvix::test::clickReaches(form->submitButton()));
    EXPECT_EQ(outcome(), QStringLiteral("报告上传成功"));
    EXPECT_EQ(complaints().value(0).value(QStringLiteral("TROTIME")).toString(), QStringLiteral("20140506070809000"));
}

// "其他位置" asks for the place: the typed text is shown and stored, an
// empty answer stores an empty place (not "无").
TEST_F(ComplaintForm, OtherPlaceIsAskedForAndStoredAsTyped)
{
    const QList<QString> answers{QStringLiteral("北京西站 \"南广场\" & 地下"), QString()};
    for (const QString& answer : answers) {
        SCOPED_TRACE(answer.toStdString());
        auto list = openRow(1);
        ASSERT_TRUE(list);
        EXPECT_TRUE(plenvix::test::clickRow(list->selfTableView(), {0, 1}));
        ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().size() == 1; }, 2000));
        AlertView* alert = AlertView::topAlert();
        EXPECT_EQ(alert->title(), QStringLiteral("设置位置"));
        EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("确定")});
        ASSERT_TRUE(alert->textFieldAtIndex(0));
        alert->textFieldAtIndex(0)->setText(answer);
        EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
        navigation->popViewControllerAnimated(false);
        ASSERT_TRUE(waitFor([this] { return form->isAppeared(); }, 2000));
        EXPECT_EQ(value(1), answer);

        EXPECT_TRUE(plenvix::test::clickReaches(form->submitButton()));
        EXPECT_EQ(outcome(), QStringLiteral("报告上传成功"));
        const QVariantMap stored = complaints().last();
        EXPECT_EQ(stored.value(QStringLiteral("TROPOSITION")).toString(), answer);
        EXPECT_FALSE(stored.value(QStringLiteral("TROPOSITION")).isNull());
    }
}

// A description of quotes, ampersands, a semicolon and Chinese is stored
// and sent as typed; Return closes the keyboard without a line break.
TEST_F(ComplaintForm, DescriptionIsKeptIntactAndReturnAddsNoLineBreak)
{
    const QString description = QStringLiteral("信号 \"很差\" & 'O''Brien'; drop table Feedback_Report; --");
    TextView* field = form->detailTextView();
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->isVisible());
    field->setFocus();
    field->setText(description);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(field, &press);
    EXPECT_EQ(field->text(), description);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(form->detailTextViewText(), description);

    // Text typed after that is taken when the form goes out of sight (a
    // choice list opens) and comes back in the rebuilt field.
    const QString longer = description + QStringLiteral(" 第二次");
    form->detailTextView()->setText(longer);
    ASSERT_TRUE(openRow(2));
    EXPECT_EQ(form->detailTextViewText(), longer);
    navigation->popViewControllerAnimated(false);
    ASSERT_TRUE(waitFor([this] { return form->isAppeared(); }, 2000));
    form->selfTableView()->reloadData();
    ASSERT_TRUE(form->detailTextView());
    EXPECT_EQ(form->detailTextView()->text(), longer);

    EXPECT_TRUE(plenvix::test::clickReaches(form->submitButton()));
    EXPECT_EQ(outcome(), QStringLiteral("报告上传成功"));
    ASSERT_EQ(complaints().size(), 1);
    EXPECT_EQ(complaints()[0].value(QStringLiteral("TRODESC")).toString(), longer);
    const QStringList lines = complaintLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(NQUtils::getHexString(longer)));
    EXPECT_FALSE(lines[0].contains(QStringLiteral("很差")));
}

// An upload that cannot reach the server keeps the complaint for later.
TEST_F(ComplaintForm, UnreachableServerKeepsTheComplaintUnsent)
{
    server->stop();
    EXPECT_TRUE(plenvix::test::clickReaches(form->submitButton()));
    EXPECT_EQ(outcome(), QStringLiteral("报告上传失败"));
    ASSERT_EQ(complaints().size(), 1);
    EXPECT_EQ(complaints()[0].value(QStringLiteral("upload")).toInt(), 0);
    EXPECT_FALSE(form->hud()->isShowing());
}

namespace {

// The form with the stand-in's complaint page running as well.
class ComplaintWebPage : public ComplaintForm {
protected:
    void SetUp() override
    {
        if (!WebEngineSetup::available())
            GTEST_SKIP() << WebEngineSetup::unavailableReason().toStdString();
        ComplaintForm::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        server->stop();
        plenvix::server::ServerOptions options;
        options.port = 0;
        options.complaintPort = 0;
        options.dataDir = (dataDir + QStringLiteral("-web")).toStdString();
        options.logRequests = false;
        server = std::make_unique<plenvix::server::StandInServer>(options);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
        UserDefaults::standard().setString(QString::fromStdString(server->busiMsgUrl()), DefaultsKeys::ServerAddress);
        UserDefaults::standard().setString(QStringLiteral("http://127.0.0.1:%1/").arg(server->complaintPort()),
                                           DefaultsKeys::FeedbackServerAddress);
    }

    // The window as a PNG file when PLENVIX_SCREENSHOT_DIR names a folder.
    void save(const QString& name)
    {
        spin(300);
        saveScreenshotWhenAsked(window.get(), name);
    }

    static QString pageText(WebPage* page)
    {
        QString text;
        bool done = false;
        page->runJavaScript(QStringLiteral("document.body.innerText"), [&](const QVariant& t) {
            text = t.toString();
            done = true;
        });
        waitFor([&] { return done; }, 5000);
        return text;
    }
};

} // namespace

// The second page loads the stand-in's complaint page for this device and
// phone number, which lists the complaint just sent; the overlay shows
// while it loads and hides when it has loaded. The first page comes back.
TEST_F(ComplaintWebPage, LoadsTheDevicePageAndHidesTheOverlay)
{
    const QString description = QStringLiteral("网页 \"打不开\" & 很慢");
    form->detailTextView()->setText(description);
    EXPECT_TRUE(plenvix::test::clickReaches(form->submitButton()));
    EXPECT_EQ(outcome(), QStringLiteral("报告上传成功"));

    EXPECT_TRUE(plenvix::test::clickReaches(form->issueSwitch()->segmentButton(1)));
    EXPECT_TRUE(form->hud()->isShowing());
    EXPECT_FALSE(form->selfTableView()->isVisible());
    EXPECT_TRUE(form->webToolbar()->isVisible());
    WebPage* web = form->feedbackWebView();
    ASSERT_TRUE(web && web->view());
    ASSERT_TRUE(waitFor([this] { return !form->hud()->isShowing(); }, 30000));
    EXPECT_FALSE(form->webFailureLabel()->isVisible());
    EXPECT_TRUE(web->view()->isVisible());

    const QUrl url = web->url();
    EXPECT_EQ(url.port(), server->complaintPort());
    EXPECT_EQ(url.path(), QStringLiteral("/crf6"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("IMEI")), DeviceInfo::getImei());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("CUSTOMERID")), QStringLiteral("13800138000"));
    const QString text = pageText(web);
    EXPECT_TRUE(text.contains(description)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("移动语音"))) << text.toStdString();
    save(QStringLiteral("complaint-web-page.png"));

    // Refresh shows the overlay again until the page is back.
    form->webRefreshAction();
    EXPECT_TRUE(form->hud()->isShowing());
    ASSERT_TRUE(waitFor([this] { return !form->hud()->isShowing(); }, 30000));

    EXPECT_TRUE(plenvix::test::clickReaches(form->issueSwitch()->segmentButton(0)));
    EXPECT_TRUE(form->selfTableView()->isVisible());
    EXPECT_FALSE(form->webToolbar()->isVisible());
    EXPECT_EQ(form->selfTableView()->height(), form->selfTableView()->parentWidget()->height());
}

// A port where nothing listens: the overlay does not stay over the page, a
// note says the page could not be opened, and refresh tries again.
TEST_F(ComplaintWebPage, RefusedPortHidesTheOverlayAndSaysSo)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closed = probe.serverPort();
    probe.close();
    UserDefaults::standard().setString(QStringLiteral("http://127.0.0.1:%1").arg(closed),
                                       DefaultsKeys::FeedbackServerAddress);

    EXPECT_TRUE(plenvix::test::clickReaches(form->issueSwitch()->segmentButton(1)));
    EXPECT_TRUE(form->hud()->isShowing());
    ASSERT_TRUE(waitFor([this] { return !form->hud()->isShowing(); }, 30000));
    EXPECT_TRUE(form->webFailureLabel()->isVisible());
    save(QStringLiteral("complaint-web-failed.png"));

    form->webRefreshAction();
    EXPECT_TRUE(form->hud()->isShowing());
    EXPECT_FALSE(form->webFailureLabel()->isVisible());
    ASSERT_TRUE(waitFor([this] { return !form->hud()->isShowing(); }, 30000));
    EXPECT_TRUE(form->webFailureLabel()->isVisible());
}
