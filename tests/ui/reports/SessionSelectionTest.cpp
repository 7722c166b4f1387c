// The test-type pages and their target selection as a tester uses them:
// the check boxes laid out four to a row and reset in the store, checks
// stored at once (traceroute one at a time), "全选" per type and page, the
// action sheet, the custom form of ping, DNS and traceroute with its
// stored customer target and the run of exactly that target, and the page
// scrolling to its start button in a window shorter than the design.
#include "../TestMenuSupport.h"
#include "UserInput.h"

#include "config/NQDnsConfig.h"
#include "config/NQHttpConfig.h"
#include "config/NQMediaConfig.h"
#include "config/NQPingConfig.h"
#include "config/NQTraceRouteConfig.h"
#include "core/NQDatabase.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "platform/ui/TableView.h"
#include "ui/reports/NQReportListViewController.h"
#include "ScreenshotWhenAsked.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/FocusMark.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TextField.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

using namespace testmenu;
using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

// customerSelected of the rows of a table, by display name.
QMap<QString, int> checksIn(const QString& table)
{
    QMap<QString, int> checks;
    for (const QVariantMap& row : NQDatabase::sharedInstance().queryArray(
             QStringLiteral("select DesName, customerSelected from %1 where isCustomer = 0").arg(table)))
        checks.insert(row.value(QStringLiteral("DesName")).toString(), row.value(QStringLiteral("customerSelected")).toInt());
    return checks;
}

QList<QVariantMap> customerRows(const QString& table)
{
    return NQDatabase::sharedInstance().queryArray(
        QStringLiteral("select * from %1 where isCustomer = 1 order by _id").arg(table));
}

class SessionSelectionTest : public TestMenuFixture {
protected:
    NQTaskSessionPagesViewController* openPages(int type)
    {
        pages = open<NQTaskSessionPagesViewController>(QStringLiteral("NQTaskSessionPagesVC"),
                                                       [type](NQTaskSessionPagesViewController* p) { p->setTaskType(type); });
        selection = pages ? pages->selectionPage() : nullptr;
        return pages;
    }
    QString rightItemTitle() const
    {
        BarButtonItem* item = pages->navigationItem()->rightBarButtonItem();
        return item ? item->title() : QString();
    }
    void chooseCustomForm() { EXPECT_TRUE(plenvix::test::clickReaches(selection->segmentedControl()->segmentButton(1))); }

    NQTaskSessionPagesViewController* pages = nullptr;
    NQSessionSelectionViewController* selection = nullptr;
};

} // namespace

// Five targets of the selected item: two rows of boxes (four and one), 70
// points square, 80 apart, from y 30 without the switch and y 90 with it;
// all unchecked on screen and in the store; the other item is not shown.
TEST_F(SessionSelectionTest, BoxesLaidOutFourToARowAndResetInTheStore)
{
    struct Case {
        int type;
        int top;
        bool hasSwitch;
    };
    for (const Case& c : {Case{4, 30, false}, Case{10, 30, false}, Case{3, 90, true}}) {
        SCOPED_TRACE(c.type);
        FreshDatabase::SetUp();
        const QStringList names = {QStringLiteral("百度"), QStringLiteral("淘宝"), QStringLiteral("Apple"),
                                   QStringLiteral("新浪"), QStringLiteral("其他站点")};
        for (const QString& name : names) {
            if (c.type == 4)
                storeRow<NQHttpConfig>(7, name, {{"Dest", "http://127.0.0.1:9/" + name}});
            else if (c.type == 10)
                storeRow<NQMediaConfig>(7, name, {{"Dest", "http://127.0.0.1:9/" + name}});
            else
                storeRow<NQPingConfig>(7, name, {{"Dest", "127.0.0.1"}});
        }
        if (c.type == 4)
            storeRow<NQHttpConfig>(8, QStringLiteral("别的项目"), {{"Dest", "http://127.0.0.1:9/x"}}, 0);

        ASSERT_NE(openPages(c.type), nullptr);
        ASSERT_NE(selection, nullptr);
        EXPECT_EQ(selection->topSpace(), c.top);
        EXPECT_EQ(selection->segmentedControl() != nullptr, c.hasSwitch);
        const QList<NQCheckBox*> boxes = selection->checkBoxes();
        ASSERT_EQ(boxes.size(), 5);
        const QList<QPoint> corners = {{5, c.top}, {85, c.top}, {165, c.top}, {245, c.top}, {5, c.top + 80}};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(boxes[i]->geometry(), QRect(corners[i], QSize(70, 70))) << i;
            EXPECT_EQ(boxes[i]->text(), names[i]);
            EXPECT_EQ(boxes[i]->tag(), i);
            EXPECT_FALSE(boxes[i]->isSelected());
        }
        const QString table = c.type == 4 ? QStringLiteral("Http_Config")
                                          : (c.type == 10 ? QStringLiteral("Media_Config") : QStringLiteral("Ping_Config"));
        const QMap<QString, int> checks = checksIn(table);
        for (const QString& name : names)
            EXPECT_EQ(checks.value(name), 0) << name.toStdString();
        if (c.type == 4) {
            EXPECT_EQ(checks.value(QStringLiteral("别的项目")), 1);
        }
        window.reset();
    }
    EXPECT_EQ(NQSessionSelectionViewController::iconNameFor(QStringLiteral("百度")), QStringLiteral("http_baidu.png"));
    EXPECT_EQ(NQSessionSelectionViewController::iconNameFor(QStringLiteral("Apple")), QStringLiteral("http_pingguo.png"));
    EXPECT_EQ(NQSessionSelectionViewController::iconNameFor(QStringLiteral("百度一下")), QStringLiteral("http_other.png"));
}

// Checks are stored at once; traceroute keeps one check, except through
// select-all; select-none clears every check.
TEST_F(SessionSelectionTest, ChecksAreStoredAtOnceTracerouteOneAtATime)
{
    // A name with quotes is a key of its row like any other.
    const QString quoted = QStringLiteral("O'Neil \"站\"");
    for (const QString& name : {QStringLiteral("甲"), QStringLiteral("乙"), quoted})
        storeRow<NQHttpConfig>(1, name, {{"Dest", "http://127.0.0.1:9/"}});
    for (const QString& name : {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")})
        storeRow<NQTraceRouteConfig>(1, name, {{"Dest", "127.0.0.1"}, {"TTL", "3"}});

    ASSERT_NE(openPages(4), nullptr);
    EXPECT_TRUE(plenvix::test::clickReaches(selection->checkBoxes()[0]));
    EXPECT_TRUE(plenvix::test::clickReaches(selection->checkBoxes()[2]));
    EXPECT_EQ(checksIn(QStringLiteral("Http_Config")),
              (QMap<QString, int>{{QStringLiteral("甲"), 1}, {QStringLiteral("乙"), 0}, {quoted, 1}}));
    EXPECT_EQ(selection->checkBoxes()[2]->text(), quoted);
    EXPECT_TRUE(plenvix::test::clickReaches(selection->checkBoxes()[0]));
    EXPECT_EQ(checksIn(QStringLiteral("Http_Config")).value(QStringLiteral("甲")), 0);

    ASSERT_NE(openPages(11), nullptr);
    EXPECT_TRUE(plenvix::test::clickReaches(selection->checkBoxes()[0]));
    EXPECT_TRUE(plenvix::test::clickReaches(selection->checkBoxes()[1]));
    spin(20);
    EXPECT_EQ(checksIn(QStringLiteral("TraceRoute_Config")),
              (QMap<QString, int>{{QStringLiteral("甲"), 0}, {QStringLiteral("乙"), 1}, {QStringLiteral("丙"), 0}}));
    QList<bool> shown;
    for (NQCheckBox* box : selection->checkBoxes())
        shown << box->isSelected();
    EXPECT_EQ(shown, (QList<bool>{false, true, false}));

    // "全部选择" and "取消全选" of the "•••" menu.
    EXPECT_TRUE(plenvix::test::clickReaches(pages->actionButton()));
    EXPECT_TRUE(plenvix::test::clickSheetButton(ActionSheet::visibleSheet(), 1));
    EXPECT_EQ(checksIn(QStringLiteral("TraceRoute_Config")),
              (QMap<QString, int>{{QStringLiteral("甲"), 1}, {QStringLiteral("乙"), 1}, {QStringLiteral("丙"), 1}}));
    for (NQCheckBox* box : selection->checkBoxes())
        EXPECT_TRUE(box->isSelected());
    EXPECT_TRUE(plenvix::test::clickReaches(pages->actionButton()));
    EXPECT_TRUE(plenvix::test::clickSheetButton(ActionSheet::visibleSheet(), 2));
    EXPECT_EQ(checksIn(QStringLiteral("TraceRoute_Config")),
              (QMap<QString, int>{{QStringLiteral("甲"), 0}, {QStringLiteral("乙"), 0}, {QStringLiteral("丙"), 0}}));
}

// "全选" stands at the right of the bar for the page and video types while
// page 0 is in front; a swipe to the results removes it, back brings it
// again. The other types never show it; their action sheet still selects
// and clears every target.
TEST_F(SessionSelectionTest, SelectAllItemPerTypeAndPage)
{
    storeRow<NQHttpConfig>(1, QStringLiteral("甲"), {{"Dest", "http://127.0.0.1:9/"}});
    storeRow<NQMediaConfig>(1, QStringLiteral("甲"), {{"Dest", "http://127.0.0.1:9/"}});
    storeRow<NQPingConfig>(1, QStringLiteral("甲"), {{"Dest", "127.0.0.1"}});
    storeRow<NQDnsConfig>(1, QStringLiteral("甲"), {{"Dest", "localhost"}});
    storeRow<NQTraceRouteConfig>(1, QStringLiteral("甲"), {{"Dest", "127.0.0.1"}});
    for (int type : {4, 10, 3, 5, 11}) {
        SCOPED_TRACE(type);
        ASSERT_NE(openPages(type), nullptr);
        const bool withItem = type == 4 || type == 10;
        EXPECT_EQ(rightItemTitle(), withItem ? QStringLiteral("全选") : QString());
        if (withItem) {
            EXPECT_TRUE(plenvix::test::clickRightItemOf(pages));
            EXPECT_TRUE(selection->checkBoxes()[0]->isSelected());
        }
        PageViewController* pager = pages->pageController();
        ASSERT_TRUE(pager->swipeForward());
        ASSERT_TRUE(waitFor([&] { return pager->viewControllers().value(0) == pages->pages().at(1).get(); }));
        // The bar changes when the page change has ended.
        EXPECT_TRUE(waitFor([&] { return rightItemTitle().isEmpty(); }, 2000));
        EXPECT_EQ(pages->pageControl()->currentPage(), 1);
        EXPECT_FALSE(pager->swipeForward());
        EXPECT_EQ(pages->pageControl()->currentPage(), 1);
        ASSERT_TRUE(pager->swipeBackward());
        ASSERT_TRUE(waitFor([&] { return pager->viewControllers().value(0) == pages->pages().at(0).get(); }));
        spin(100);
        EXPECT_EQ(rightItemTitle(), withItem ? QStringLiteral("全选") : QString());
        EXPECT_EQ(pages->pageControl()->currentPage(), 0);
    }

    // The action sheet: no title, three buttons in order, corner radius 2.
    EXPECT_TRUE(plenvix::test::clickReaches(pages->actionButton()));
    ActionSheet* sheet = ActionSheet::visibleSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), QString());
    EXPECT_EQ(sheet->buttonTitles(),
              (QStringList{QStringLiteral("开始测试"), QStringLiteral("全部选择"), QStringLiteral("取消全选")}));
    EXPECT_EQ(sheet->cornerRadius(), 2);
    EXPECT_TRUE(plenvix::test::clickSheetButton(sheet, 1));
    EXPECT_EQ(checksIn(QStringLiteral("TraceRoute_Config")).value(QStringLiteral("甲")), 1);
    EXPECT_TRUE(plenvix::test::clickReaches(pages->actionButton()));
    EXPECT_TRUE(plenvix::test::clickSheetButton(ActionSheet::visibleSheet(), 2));
    EXPECT_EQ(checksIn(QStringLiteral("TraceRoute_Config")).value(QStringLiteral("甲")), 0);
}

// The "•••" menu by the keyboard alone: Tab reaches the button (marked),
// Space opens the menu, Down and Return choose "全部选择", Escape closes it
// without a choice; each time the focus is back on "•••", and the keys did
// not reach the page while the menu was open.
TEST_F(SessionSelectionTest, TheActionMenuAnswersTheKeys)
{
    storeRow<NQTraceRouteConfig>(1, QStringLiteral("甲"), {{"Dest", "127.0.0.1"}});
    storeRow<NQTraceRouteConfig>(1, QStringLiteral("乙"), {{"Dest", "127.0.0.2"}});
    ASSERT_NE(openPages(11), nullptr);
    window->resize(320, 480);
    spin(20);
    const auto key = [this](Qt::Key code, const QString& text = QString()) {
        QWidget* target = window->focusWidget() ? window->focusWidget() : window.get();
        QKeyEvent down(QEvent::KeyPress, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &up);
    };
    QPushButton* more = pages->actionButton();
    for (int i = 0; i < 20 && window->focusWidget() != more; ++i)
        key(Qt::Key_Tab);
    ASSERT_EQ(window->focusWidget(), more) << "Tab reaches \"•••\"";
    EXPECT_EQ(FocusMark::markedWidget(), more);

    key(Qt::Key_Space, QStringLiteral(" "));
    ASSERT_NE(ActionSheet::visibleSheet(), nullptr);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    saveScreenshotWhenAsked(window.get(), QStringLiteral("action-menu-opened-by-keys.png"));
    key(Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(ActionSheet::visibleSheet(), nullptr);
    EXPECT_EQ(checksIn(QStringLiteral("TraceRoute_Config")),
              (QMap<QString, int>{{QStringLiteral("甲"), 1}, {QStringLiteral("乙"), 1}}));
    EXPECT_EQ(window->focusWidget(), more);

    // Return on the focused button opens it too; Escape closes it, and the
    // End pressed while it was open went to the menu, not to the page.
    // Tab scrolled the page to show "•••": the End is judged from here.
    QList<int> before;
    for (QScrollArea* area : pages->view()->findChildren<QScrollArea*>())
        before.append(area->verticalScrollBar()->value());
    key(Qt::Key_Return, QStringLiteral("\r"));
    ASSERT_NE(ActionSheet::visibleSheet(), nullptr);
    key(Qt::Key_End);
    key(Qt::Key_Escape, QStringLiteral("\x1b"));
    EXPECT_EQ(ActionSheet::visibleSheet(), nullptr);
    EXPECT_EQ(checksIn(QStringLiteral("TraceRoute_Config")),
              (QMap<QString, int>{{QStringLiteral("甲"), 1}, {QStringLiteral("乙"), 1}}));
    EXPECT_EQ(window->focusWidget(), more);
    EXPECT_EQ(FocusMark::markedWidget(), more);
    saveScreenshotWhenAsked(window.get(), QStringLiteral("action-menu-closed-by-keys.png"));
    QList<int> after;
    for (QScrollArea* area : pages->view()->findChildren<QScrollArea*>())
        after.append(area->verticalScrollBar()->value());
    EXPECT_EQ(after, before) << "End did not reach the page";
}

// The page control: a tap that makes it 1 brings the results in; one that
// makes it 0 brings the targets back.
TEST_F(SessionSelectionTest, PageControlChangesPage)
{
    storeRow<NQHttpConfig>(1, QStringLiteral("甲"), {{"Dest", "http://127.0.0.1:9/"}});
    ASSERT_NE(openPages(4), nullptr);
    PageControl* dots = pages->pageControl();
    EXPECT_TRUE(plenvix::test::reached(plenvix::test::clickAt(dots, QPoint(dots->width() - 1, dots->height() / 2)), dots));
    ASSERT_TRUE(waitFor([&] { return pages->pageController()->viewControllers().value(0) == pages->pages().at(1).get(); }));
    EXPECT_TRUE(plenvix::test::reached(plenvix::test::clickAt(dots, QPoint(0, dots->height() / 2)), dots));
    ASSERT_TRUE(waitFor([&] { return pages->pageController()->viewControllers().value(0) == pages->pages().at(0).get(); }));
}

// The custom form of each type: rows, fields with their defaults as
// placeholders, hints, the address list of the server's targets (silent
// rows left out, duplicates kept) with its first entry in the field.
TEST_F(SessionSelectionTest, CustomFormPerType)
{
    storeRow<NQPingConfig>(1, QStringLiteral("甲"), {{"Dest", "10.0.0.1"}});
    storeRow<NQPingConfig>(2, QStringLiteral("乙"), {{"Dest", "10.0.0.2"}}, 0);
    storeRow<NQPingConfig>(3, QStringLiteral("丙"), {{"Dest", "10.0.0.1"}}, 0);
    storeRow<NQPingConfig>(4, QStringLiteral("后台"), {{"Dest", "10.9.9.9"}}, 0, 1);
    storeRow<NQDnsConfig>(1, QStringLiteral("甲"), {{"Dest", "a.example"}});
    storeRow<NQTraceRouteConfig>(1, QStringLiteral("甲"), {{"Dest", "10.0.0.3"}});

    struct Row {
        QString label;
        int y;
        QString placeholder;
        QString hint;
    };
    const QString timeoutHint = QStringLiteral("*请输入超时时间（秒），默认3秒*");
    struct Case {
        int type;
        QStringList list;
        QList<Row> rows;
    };
    const QList<Case> cases = {
        {3,
         {"10.0.0.1", "10.0.0.2", "10.0.0.1"},
         {{QStringLiteral("发包大小:"), 140, "64", QStringLiteral("*请输入发包大小，默认64字节*")},
          {QStringLiteral("发送包数:"), 200, "3", QStringLiteral("*请输入发包数，默认3个*")},
          {QStringLiteral("超时时间:"), 260, "3", timeoutHint}}},
        {5, {"a.example"}, {{QStringLiteral("超时时间:"), 130, "3", timeoutHint}}},
        {11,
         {"10.0.0.3"},
         {{QStringLiteral("最大跳数:"), 130, "30", QStringLiteral("*请输入最多跳数，默认30跳*")},
          {QStringLiteral("超时时间:"), 180, "3", timeoutHint}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_NE(openPages(c.type), nullptr);
        chooseCustomForm();
        EXPECT_EQ(selection->lastTransitionSubtype(), QStringLiteral("fromRight"));
        EXPECT_TRUE(selection->checkBoxes().isEmpty());
        ASSERT_NE(selection->comBox(), nullptr);
        EXPECT_EQ(selection->comBox()->titlesList(), c.list);
        EXPECT_EQ(selection->comBox()->DestField()->text(), c.list.first());
        EXPECT_EQ(selection->bgScrollView()->geometry(), QRect(0, 90, 320, 30));
        EXPECT_EQ(selection->comBox()->geometry(), QRect(100, 0, 180, 30));
        const QList<QLabel*> labels = selection->contentView()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        auto labelAt = [&](const QString& text) -> QLabel* {
            for (QLabel* l : labels)
                if (l->text() == text)
                    return l;
            return nullptr;
        };
        ASSERT_NE(labelAt(QStringLiteral("测试地址:")), nullptr);
        EXPECT_EQ(labelAt(QStringLiteral("测试地址:"))->geometry(), QRect(20, 90, 70, 30));
        const QList<TextField*> fields = selection->contentView()->findChildren<TextField*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_EQ(fields.size(), c.rows.size());
        for (int i = 0; i < c.rows.size(); ++i) {
            const Row& r = c.rows[i];
            QLabel* label = labelAt(r.label);
            ASSERT_NE(label, nullptr) << r.label.toStdString();
            EXPECT_EQ(label->geometry(), QRect(20, r.y, 70, 30));
            EXPECT_EQ(fields[i]->geometry(), QRect(100, r.y, 180, 30));
            EXPECT_EQ(fields[i]->placeholder(), r.placeholder);
            EXPECT_TRUE(fields[i]->text().isEmpty());
            // Two rows share the timeout hint text: look for one at this row.
            bool hintFound = false;
            for (QLabel* l : labels)
                hintFound |= l->text() == r.hint && l->geometry() == QRect(100, r.y + 30, 200, 15);
            EXPECT_TRUE(hintFound) << r.hint.toStdString();
        }
    }
}

// A custom ping with only an address: stored with the defaults as the
// first customer target (ID 1000) and run alone; a second address of
// another type gets 1001; the first address again reuses 1000; quotes in
// the address are stored intact. The form built again lists the saved
// targets; the default checks survive the switches.
TEST_F(SessionSelectionTest, CustomTargetStoredWithDefaultsAndRunAlone)
{
    storeRow<NQPingConfig>(1, QStringLiteral("甲"), {{"Dest", "127.0.0.1"}});
    storeRow<NQPingConfig>(1, QStringLiteral("乙"), {{"Dest", "127.0.0.2"}});
    storeRow<NQDnsConfig>(1, QStringLiteral("甲"), {{"Dest", "localhost"}});
    ASSERT_NE(openPages(3), nullptr);
    EXPECT_TRUE(plenvix::test::clickReaches(selection->checkBoxes()[1]));
    chooseCustomForm();
    const QString address = QStringLiteral("127.0.0.1");
    selection->comBox()->DestField()->setText(address);
    EXPECT_TRUE(plenvix::test::clickReaches(selection->startButton()));

    QList<QVariantMap> rows = customerRows(QStringLiteral("Ping_Config"));
    ASSERT_EQ(rows.size(), 1);
    const QVariantMap& row = rows.first();
    EXPECT_EQ(row.value("ID").toInt(), 1000);
    EXPECT_EQ(row.value("Dest").toString(), address);
    EXPECT_EQ(row.value("Name").toString(), address);
    EXPECT_EQ(row.value("DesName").toString(), address);
    EXPECT_EQ(row.value("PackageSize").toString(), QStringLiteral("64"));
    EXPECT_EQ(row.value("Loop").toString(), QStringLiteral("3"));
    EXPECT_EQ(row.value("Timeout").toInt(), 3);
    EXPECT_EQ(row.value("Count").toInt(), 1);
    EXPECT_EQ(row.value("customerSelected").toInt(), 1);
    EXPECT_EQ(row.value("isSilence").toInt(), 0);
    EXPECT_EQ(row.value("isSelect").toInt(), 0);

    // The run: this screen's runner, the custom flag, exactly that target.
    EXPECT_TRUE(selection->activeClass()->isCustomerConfig());
    EXPECT_EQ(selection->activeClass()->taskArray(), QStringList{QStringLiteral("3")});
    ASSERT_TRUE(waitFor([&] { return liveOnTop() && liveOnTop()->task; }));
    NQTaskBaseClass* task = liveOnTop()->task->taskClass().get();
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(task->sessionArray().size(), 1);
    EXPECT_EQ(task->sessionArray().first()->ownText(QStringLiteral("Dest")), address);
    EXPECT_EQ(task->sessionArray().first()->ID(), 1000);
    navigation->popToViewController(pages, false);
    ASSERT_TRUE(waitFor([&] { return pages->isAppeared(); }));
    spin(300);

    // DNS: a new address gets 1001; then the ping address again keeps 1000.
    ASSERT_NE(openPages(5), nullptr);
    chooseCustomForm();
    const QString quoted = QStringLiteral("it's\"quoted\".example"); // an address holds no blank
    selection->comBox()->DestField()->setText(quoted);
    selection->TimeoutField()->setText(QStringLiteral("7"));
    EXPECT_TRUE(selection->saveCustomerConfig());
    rows = customerRows(QStringLiteral("Dns_Config"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("ID").toInt(), 1001);
    EXPECT_EQ(rows.first().value("Dest").toString(), quoted);
    EXPECT_EQ(rows.first().value("Timeout").toInt(), 7);
    EXPECT_EQ(rows.first().value("DnsList").toString(), QString());

    ASSERT_NE(openPages(3), nullptr);
    chooseCustomForm();
    EXPECT_TRUE(selection->comBox()->titlesList().contains(address));
    selection->comBox()->DestField()->setText(address);
    selection->PackageCountField()->setText(QStringLiteral("5"));
    EXPECT_TRUE(selection->saveCustomerConfig());
    rows = customerRows(QStringLiteral("Ping_Config"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("ID").toInt(), 1000);
    EXPECT_EQ(rows.first().value("Loop").toString(), QStringLiteral("5"));

    // Back to the defaults: the check of 乙 made on this screen is shown.
    selection->checkBoxes();
    EXPECT_TRUE(plenvix::test::clickReaches(selection->segmentedControl()->segmentButton(0)));
    EXPECT_EQ(selection->lastTransitionSubtype(), QStringLiteral("fromLeft"));
    ASSERT_EQ(selection->checkBoxes().size(), 2);
}

// An emptied address field: the alert "目标地址不能为空", nothing stored,
// nothing started. A start with nothing checked pushes no live screen.
TEST_F(SessionSelectionTest, EmptyAddressAndNothingChecked)
{
    storeRow<NQTraceRouteConfig>(1, QStringLiteral("甲"), {{"Dest", "127.0.0.1"}});
    ASSERT_NE(openPages(11), nullptr);
    const int depth = navigation->viewControllers().size();
    chooseCustomForm();
    selection->comBox()->DestField()->clear();
    EXPECT_TRUE(plenvix::test::clickReaches(selection->startButton()));
    AlertView* alert = topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("目标地址不能为空"));
    EXPECT_EQ(alert->message(), QString());
    EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("确定")});
    EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
    EXPECT_TRUE(customerRows(QStringLiteral("TraceRoute_Config")).isEmpty());
    EXPECT_TRUE(selection->activeClass()->taskArray().isEmpty());

    EXPECT_TRUE(plenvix::test::clickReaches(selection->segmentedControl()->segmentButton(0)));
    EXPECT_TRUE(plenvix::test::clickReaches(selection->startButton())); // every box unchecked since the load
    EXPECT_EQ(selection->activeClass()->taskArray(), QStringList{QStringLiteral("11")});
    spin(500);
    EXPECT_EQ(navigation->viewControllers().size(), depth);
}

// What the tester typed is checked before anything is stored or started:
// an address with a blank, and numbers outside the ranges a script's values
// are held to, each named in its own alert. Empty fields take the defaults
// their hints name.
TEST_F(SessionSelectionTest, TypedValuesAreCheckedBeforeTheTestStarts)
{
    storeRow<NQPingConfig>(1, QStringLiteral("甲"), {{"Dest", "127.0.0.1"}});
    storeRow<NQDnsConfig>(1, QStringLiteral("甲"), {{"Dest", "localhost"}});
    storeRow<NQTraceRouteConfig>(1, QStringLiteral("甲"), {{"Dest", "127.0.0.1"}});
    struct Case {
        int type;
        const char* address;
        const char* size;    // PackageSizeField (ping)
        const char* count;   // PackageCountField (ping: echoes, traceroute: hops)
        const char* timeout; // TimeoutField
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {3, "127.0.0.1    x", "", "", "", "测试地址不能包含空格", ""},
        {3, "127.0.0.1", "abc", "", "", "发包大小输入有误", "请输入0至65507之间的整数"},
        {3, "127.0.0.1", "65508", "", "", "发包大小输入有误", "请输入0至65507之间的整数"},
        {3, "127.0.0.1", "64", "-5", "", "发送包数输入有误", "请输入1至1000之间的整数"},
        {3, "127.0.0.1", "", "1000000000", "", "发送包数输入有误", "请输入1至1000之间的整数"},
        {3, "127.0.0.1", "", "", "0", "超时时间输入有误", "请输入1至3600之间的整数"},
        {5, "local host", "", "", "", "测试地址不能包含空格", ""},
        {5, "localhost", "", "", "3.5", "超时时间输入有误", "请输入1至3600之间的整数"},
        {11, "127.0.0.1", "", "256", "", "最大跳数输入有误", "请输入1至255之间的整数"},
        {11, "127.0.0.1", "", "300", "", "最大跳数输入有误", "请输入1至255之间的整数"},
        {11, "127.0.0.1", "", "30", "-10", "超时时间输入有误", "请输入1至3600之间的整数"},
    };
    const char* tables[] = {"", "", "", "Ping_Config", "", "Dns_Config", "", "", "", "", "", "TraceRoute_Config"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_NE(openPages(c.type), nullptr);
        const int depth = navigation->viewControllers().size();
        chooseCustomForm();
        selection->comBox()->DestField()->setText(QString::fromUtf8(c.address));
        if (selection->PackageSizeField())
            selection->PackageSizeField()->setText(QString::fromUtf8(c.size));
        if (selection->PackageCountField())
            selection->PackageCountField()->setText(QString::fromUtf8(c.count));
        selection->TimeoutField()->setText(QString::fromUtf8(c.timeout));
        EXPECT_TRUE(plenvix::test::clickReaches(selection->startButton()));
        AlertView* alert = topAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), QString::fromUtf8(c.title));
        EXPECT_EQ(alert->message(), QString::fromUtf8(c.message));
        EXPECT_EQ(alert->buttonTitles(), QStringList{QStringLiteral("确定")});
        EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
        EXPECT_TRUE(customerRows(QString::fromLatin1(tables[c.type])).isEmpty());
        EXPECT_TRUE(selection->activeClass()->taskArray().isEmpty());
        spin(100);
        EXPECT_EQ(navigation->viewControllers().size(), depth);
    }

    // Blanks around the address are dropped; empty fields take the hints'
    // defaults; values at the ends of the ranges are taken as typed.
    ASSERT_NE(openPages(3), nullptr);
    chooseCustomForm();
    selection->comBox()->DestField()->setText(QStringLiteral(" 127.0.0.1 "));
    selection->PackageSizeField()->setText(QStringLiteral("65507"));
    selection->PackageCountField()->clear();
    selection->TimeoutField()->setText(QStringLiteral("1"));
    EXPECT_TRUE(selection->saveCustomerConfig());
    const QList<QVariantMap> rows = customerRows(QStringLiteral("Ping_Config"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("Dest").toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(rows.first().value("PackageSize").toString(), QStringLiteral("65507"));
    EXPECT_EQ(rows.first().value("Loop").toString(), QStringLiteral("3"));
    EXPECT_EQ(rows.first().value("Timeout").toInt(), 1);
}

// Page 1 lists the stored runs of the type and reads them again each time
// it is paged to: a run stored meanwhile (as by a test just run from page
// 0) appears there.
TEST_F(SessionSelectionTest, ResultPageReloadsWhenPagedTo)
{
    storeRow<NQHttpConfig>(1, QStringLiteral("甲"), {{"Dest", "http://127.0.0.1:9/"}});
    ASSERT_NE(openPages(4), nullptr);
    NQReportListViewController* list = pages->resultList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->taskType(), 4);
    PageViewController* pager = pages->pageController();
    ASSERT_TRUE(pager->swipeForward());
    ASSERT_TRUE(waitFor([&] { return list->isAppeared(); }));
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
    ASSERT_TRUE(pager->swipeBackward());
    ASSERT_TRUE(waitFor([&] { return selection->isAppeared(); }));

    NQTaskManager run;
    run.setTaskType(4);
    run.setTaskTypeName(QStringLiteral("item-1"));
    run.setStartTime(QStringLiteral("2026-12-12 10:00:00"));
    run.commit();
    ASSERT_TRUE(pager->swipeForward());
    ASSERT_TRUE(waitFor([&] { return list->tableView()->numberOfRowsInSection(0) == 1; }, 2000));
}

// The switch keeps the default checks; every switch to the custom form
// builds it anew (first address, empty fields).
TEST_F(SessionSelectionTest, SwitchingKeepsChecksAndRebuildsTheForm)
{
    storeRow<NQPingConfig>(1, QStringLiteral("甲"), {{"Dest", "127.0.0.1"}});
    storeRow<NQPingConfig>(1, QStringLiteral("乙"), {{"Dest", "127.0.0.2"}});
    ASSERT_NE(openPages(3), nullptr);
    EXPECT_TRUE(plenvix::test::clickReaches(selection->checkBoxes()[1]));
    chooseCustomForm();
    selection->comBox()->DestField()->setText(QStringLiteral("typed.example"));
    selection->PackageSizeField()->setText(QStringLiteral("128"));
    EXPECT_TRUE(plenvix::test::clickReaches(selection->segmentedControl()->segmentButton(0)));
    ASSERT_EQ(selection->checkBoxes().size(), 2);
    EXPECT_FALSE(selection->checkBoxes()[0]->isSelected());
    EXPECT_TRUE(selection->checkBoxes()[1]->isSelected());
    chooseCustomForm();
    EXPECT_EQ(selection->comBox()->DestField()->text(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(selection->PackageSizeField()->text().isEmpty());
}

// A start tapped while the pages still slide in starts nothing (the
// runner would take the end of the slide for the end of its test); once
// they are on screen it starts.
TEST_F(SessionSelectionTest, StartDuringTheSlideStartsNothing)
{
    storeRow<NQHttpConfig>(1, QStringLiteral("甲"), {{"Dest", "http://127.0.0.1:9/"}});
    ASSERT_NE(openPages(4), nullptr); // a first screen to slide over
    UIAnimation::setAnimationsEnabled(true);
    auto next = board().instantiate<NQTaskSessionPagesViewController>(QStringLiteral("NQTaskSessionPagesVC"));
    next->setTaskType(4);
    navigation->pushViewController(next, true);
    NQSessionSelectionViewController* page = next->selectionPage();
    ASSERT_NE(page, nullptr);
    // Clicked where they are drawn once the page has slid far enough in to
    // show them, while it still slides.
    QWidget* window = page->view()->window();
    const auto inWindow = [window](QWidget* control) {
        return window->rect().contains(plenvix::test::drawnRectInWindow(control).center());
    };
    ASSERT_TRUE(waitFor([&] { return inWindow(page->checkBoxes()[0]) && inWindow(page->startButton()); }, 3000));
    ASSERT_FALSE(page->isAppeared()) << "the slide ended before the clicks";
    EXPECT_TRUE(plenvix::test::clickReaches(page->checkBoxes()[0]));
    EXPECT_TRUE(plenvix::test::clickReaches(page->startButton()));
    EXPECT_TRUE(page->activeClass()->taskArray().isEmpty());
    ASSERT_TRUE(waitFor([&] { return page->isAppeared(); }, 3000));
    UIAnimation::setAnimationsEnabled(false);
    EXPECT_TRUE(plenvix::test::clickReaches(page->startButton()));
    EXPECT_EQ(page->activeClass()->taskArray(), QStringList{QStringLiteral("4")});
    ASSERT_TRUE(waitFor([&] { return liveOnTop() && liveOnTop()->task; }));
}

namespace {

// Where a widget lies in its window.
QRect rectInWindow(const QWidget* widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// True when a tap anywhere on the widget reaches it: its corners and centre
// lie in the window, and at each the window finds this widget or one of its
// parts in front (nothing lies over it, no scroll area clips it).
bool wholeInFront(QWidget* widget)
{
    QWidget* window = widget->window();
    const QRect r = rectInWindow(widget);
    for (const QPoint& p : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(), r.center()}) {
        if (!window->rect().contains(p))
            return false;
        QWidget* hit = window->childAt(p);
        if (hit != widget && !widget->isAncestorOf(hit))
            return false;
    }
    return true;
}

// The mouse wheel turned towards the end of the page, over a widget.
void wheelDown(QWidget* widget, int notches)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &wheel);
}

} // namespace

// Two rows of targets in a window as high as the design: the page shows
// whole, nothing scrolls, the start button stands at its design place clear
// of the page control. In a shorter window the start button is out of reach
// at first; the wheel scrolls the page to its end, where the button is whole
// and clear of the page control, and a tap there starts the checked target.
TEST_F(SessionSelectionTest, ShortWindowScrollsToAStartButtonClearOfThePageControl)
{
    for (const QString& name : {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("丁"),
                                QStringLiteral("戊")})
        storeRow<NQHttpConfig>(1, name, {{"Dest", "http://127.0.0.1:9/"}});
    struct Case {
        int height;
        bool scrolls;
    };
    for (const Case& c : {Case{568, false}, Case{480, true}}) {
        SCOPED_TRACE(c.height);
        ASSERT_NE(openPages(4), nullptr);
        window->resize(320, c.height);
        ASSERT_TRUE(waitFor([&] { return window->height() == c.height; }));
        spin(50);
        auto* scroll = qobject_cast<QScrollArea*>(selection->view());
        ASSERT_NE(scroll, nullptr);
        QPushButton* start = selection->startButton();
        EXPECT_EQ(start->geometry(), QRect(30, 414, 260, 44));
        EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0, c.scrolls);
        EXPECT_EQ(wholeInFront(start), !c.scrolls);
        // Every box of the first row is whole too.
        for (NQCheckBox* box : selection->checkBoxes().mid(0, 4))
            EXPECT_TRUE(wholeInFront(box)) << box->text().toStdString();

        EXPECT_TRUE(plenvix::test::clickReaches(selection->checkBoxes()[0]));
        wheelDown(scroll->viewport(), 10);
        spin(20);
        EXPECT_EQ(scroll->verticalScrollBar()->value(), scroll->verticalScrollBar()->maximum());
        EXPECT_TRUE(wholeInFront(start));
        EXPECT_FALSE(rectInWindow(start).intersects(rectInWindow(pages->pageControl())));
        EXPECT_EQ(rectInWindow(pages->pageControl()).bottom(), window->height() - 1);
        if (c.scrolls)
            plenvix::test::saveScreenshot(window.get(), QStringLiteral("target-selection-scrolled-%1").arg(c.height));

        const QRect r = rectInWindow(start);
        QWidget* hit = window->childAt(r.center());
        ASSERT_EQ(hit, start);
        plenvix::test::clickInWindow(window.get(), r.center());
        ASSERT_TRUE(waitFor([&] { return liveOnTop() && liveOnTop()->task; }));
        EXPECT_EQ(selection->activeClass()->taskArray(), QStringList{QStringLiteral("4")});
    }
}
