// The configuration menu, group list and group detail offscreen, over
// fixture databases: the menu's rows with and without the advanced
// functions and the lists they open; the groups a list shows, the "💡" mark
// and what a tap marks and clears; the detail's sections, labels and value
// texts; the add-target form.
#include "ConfigScreensSupport.h"
#include "UserInput.h"

#include "config/NQDnsConfig.h"
#include "config/NQHttpConfig.h"
#include "config/NQHttpRateConfig.h"
#include "config/NQMediaConfig.h"
#include "config/NQPingConfig.h"
#include "config/NQTraceRouteConfig.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TextField.h"
#include "ui/reports/NQConfigDetailViewController.h"
#include "ui/reports/NQConfigListViewController.h"
#include "ui/reports/NQConfigMainViewController.h"

#include <QPushButton>

using plenvix::test::waitFor;

namespace {

// One table row for a test to insert. Rows given the same ID and Name are the targets of one
// group, told apart by desName. The order of the fields matters, since the tests fill them by
// position: `{1, "组A", "a1", 0, 1, 0, ping}` is an active, marked row that the tester did not add,
// and the trailing fields keep their defaults.
struct Row {
    int id;
    QString name;
    QString desName;
    int isSilence = 0;
    int isSelect = 0;
    int isCustomer = 0;
    // Column name to text for the columns that only some tables have, such as PackageSize for ping
    // or TTL for traceroute.
    QMap<QString, QString> own = {};
    // The defaults show up in the detail's summary: a row that leaves out the last three fields
    // reads "1次", "10秒" and "支持".
    int count = 1;
    int timeout = 10;
    int oneClick = 1;
};

// Copies the common columns through the base class, so one function serves the record type of each
// table.
void store(NQConfigTable& record, const Row& row)
{
    record.setID(row.id);
    record.setName(row.name);
    record.setDesName(row.desName);
    record.setIsSilence(row.isSilence);
    record.setIsSelect(row.isSelect);
    record.setIsCustomer(row.isCustomer);
    record.setCount(row.count);
    record.setTimeout(row.timeout);
    record.setOneClickTest(row.oneClick);
    for (auto it = row.own.cbegin(); it != row.own.cend(); ++it)
        record.setOwnText(it.key(), it.value());
    // A fatal assertion in a helper returns from the helper alone. The test is marked as failed,
    // yet storeRows goes on with the next row.
    ASSERT_TRUE(record.insert());
}

// Record names the table to fill. It has to be default-constructible and derive from
// NQConfigTable, because store takes the base class by reference.
template <class Record>
void storeRows(const QList<Row>& rows)
{
    for (const Row& row : rows) {
        // A fresh record for each row keeps the own texts of one row from staying set in the next.
        Record record;
        store(record, row);
    }
}

// isSelect of every row of a table, by DesName and silent flag.
QMap<QString, int> marks(NQConfigTable& table)
{
    // Rows with the same DesName and silent flag would overwrite each other here, so the targets
    // in a fixture need distinct names. A silent row named "silent" is found under
    // "silent(silent)".
    QMap<QString, int> result;
    // The condition is true for each row, so silent and added rows are read along with the active
    // ones.
    for (const QVariantMap& row : table.getArrayWithParm(QStringLiteral("1=1")))
        result.insert(row.value(QStringLiteral("DesName")).toString()
                          + (row.value(QStringLiteral("isSilence")).toInt() ? QStringLiteral("(silent)") : QString()),
                      row.value(QStringLiteral("isSelect")).toInt());
    // Looking up a name that is not in the map gives 0, the same as an unmarked row, so the keys
    // used in the tests must match the stored names exactly.
    return result;
}

// Adds the list and ping data helpers to the shared screen fixture. The tests store rows first,
// then push a screen, act on it and compare both the visible rows and the table.
class ConfigScreensTest : public ConfigScreensFixture {
protected:
    // Callers hold the returned pointer, which keeps the list alive while they read its table
    // view.
    std::shared_ptr<NQConfigListViewController> showList(int taskType)
    {
        auto list = std::make_shared<NQConfigListViewController>();
        // The type goes in before the push, so that the list already knows which table to read
        // when it comes on screen.
        list->setTaskType(taskType);
        push(list);
        return list;
    }

    // A ping item A (three targets, chosen), an item B (two targets), a
    // silent group sharing A's name, a silent-only group and a target the
    // tester added.
    void storePingFixture()
    {
        // Five of the eight rows start out marked: a1, a2, a3, the silent row and the added one. A
        // tap on B therefore has marks of three kinds to clear.
        const QMap<QString, QString> ping = {{"Dest", "127.0.0.1"}, {"PackageSize", "64"}, {"Loop", "4"}};
        storeRows<NQPingConfig>({
            {1, "组A", "a1", 0, 1, 0, ping},
            {1, "组A", "a2", 0, 1, 0, ping},
            {1, "组A", "a3", 0, 1, 0, ping},
            {2, "组B", "b1", 0, 0, 0, ping},
            {2, "组B", "b2", 0, 0, 0, ping},
            {21, "组A", "silent", 1, 1, 0, ping},
            {22, "后台", "background", 1, 0, 0, ping},
            {1000, "10.0.0.1", "added", 0, 1, 1, ping},
        });
    }
};

} // namespace

// Runs the menu once without and once with the advanced functions, and opens the list behind each
// row. The row's text and the title of the list it opens are compared separately, because they
// need not be the same words.
TEST_F(ConfigScreensTest, MenuRowsFollowTheAdvancedFunctionsAndOpenTheirLists)
{
    const QStringList basic = {"📘  网络测速配置", "📔  视频浏览配置", "📙  网页浏览配置"};
    const QStringList advanced = basic + QStringList{"📓  DNS测试配置", "📓  Ping测试配置", "📔  路由浏览配置"};
    // Task type and title of the list behind each menu row, by row index. The basic rows come
    // first in both menus, so this one table fits both: row 2 opens type 4 either way.
    const QList<QPair<int, QString>> lists = {{8, "网速测速配置"}, {10, "视频浏览配置"}, {4, "网页浏览配置"},
                                              {5, "DNS测试配置"},  {3, "Ping测试配置"},  {11, "路由浏览配置"}};
    struct Case {
        bool advanced;
        QStringList rows;
    };
    // The flag is set before the menu is made, so each case gets a menu that has only known its
    // own setting.
    for (const Case& c : {Case{false, basic}, Case{true, advanced}}) {
        SCOPED_TRACE(c.advanced ? "advanced" : "basic");
        UserDefaults::standard().setBool(c.advanced, DefaultsKeys::FunctionAdvance);
        auto menu = std::make_shared<NQConfigMainViewController>();
        push(menu);
        EXPECT_EQ(rowsOf(menu->tableView()), c.rows);
        for (int r = 0; r < c.rows.size(); ++r) {
            TableViewCell* cell = menu->tableView()->cellForRowAtIndexPath({0, r});
            EXPECT_EQ(cell->accessoryType(), TableViewCell::Accessory::DisclosureIndicator);
            EXPECT_TRUE(plenvix::test::clickRow(menu->tableView(), {0, r}));
            ASSERT_TRUE(waitFor([this] { return dynamic_cast<NQConfigListViewController*>(top()); })) << r;
            auto* list = dynamic_cast<NQConfigListViewController*>(top());
            EXPECT_EQ(list->taskType(), lists[r].first);
            EXPECT_EQ(list->navigationItem()->title(), lists[r].second);
            EXPECT_EQ(list->tableView()->style(), TableView::Style::Plain);
            // Without this pop the list just checked would still be on top, and the next wait
            // would accept it at once instead of waiting for the new one.
            popTo(menu.get());
        }
        popTo(root.get());
    }
}

// The menu reads the flag each time it appears.
TEST_F(ConfigScreensTest, MenuShowsTheAdvancedRowsAfterTheFlagChanged)
{
    // Counts on the flag being off at the start, which gives the three basic rows.
    auto menu = std::make_shared<NQConfigMainViewController>();
    push(menu);
    EXPECT_EQ(menu->tableView()->numberOfRowsInSection(0), 3);
    // The plain controller covers the menu, so popping it makes the same menu object appear again.
    // That second appearance, with no new menu made, is what has to bring the row count from 3 to
    // 6.
    push(std::make_shared<ViewController>());
    UserDefaults::standard().setBool(true, DefaultsKeys::FunctionAdvance);
    popTo(menu.get());
    EXPECT_EQ(menu->tableView()->numberOfRowsInSection(0), 6);
}

// Checks a choice twice: in the rows on screen and in the isSelect column behind them.
TEST_F(ConfigScreensTest, ListShowsActiveGroupsAndATapMovesTheMark)
{
    storePingFixture();
    auto list = showList(3);
    TableView* table = list->tableView();
    // Silent rows and the added target make no row; A is marked.
    EXPECT_EQ(rowsOf(table), (QStringList{"📋  组A|💡", "📋  组B|"}));
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->accessoryType(), TableViewCell::Accessory::DetailButton);

    EXPECT_TRUE(plenvix::test::clickRow(table, {0, 1}));
    EXPECT_EQ(rowsOf(table), (QStringList{"📋  组A|", "📋  组B|💡"}));
    // Every mark of the table went, silent and added rows included; one
    // target row of B carries it.
    NQPingConfig ping;
    const QMap<QString, int> after = marks(ping);
    // The sum covers the three targets of A at once, as each of them was marked before the tap.
    EXPECT_EQ(after.value("a1") + after.value("a2") + after.value("a3"), 0);
    EXPECT_EQ(after.value("silent(silent)"), 0);
    EXPECT_EQ(after.value("added"), 0);
    // The sum leaves open which of B's two targets carries the mark; it only demands exactly one.
    EXPECT_EQ(after.value("b1") + after.value("b2"), 1);

    // Added targets cannot be deleted here, nor can any listed group.
    for (int r = 0; r < 2; ++r) {
        EXPECT_TRUE(plenvix::test::rightClickRow(table, {0, r}));
        EXPECT_FALSE(table->cellForRowAtIndexPath({0, r})->isDeleteButtonShown()) << r;
    }
}

// Downloads and uploads share one table and differ by TransMode, "1" or "2". The list of type 8
// shows and re-marks the download rows only, so a tap has to leave u1 alone. Unlike in the ping
// list, the silent row keeps its mark here too.
TEST_F(ConfigScreensTest, DownloadRateListLeavesTheUploadMarksAlone)
{
    storeRows<NQHttpRateConfig>({
        {14, "下载一", "d1", 0, 1, 0, {{"TransMode", "1"}}},
        {16, "下载二", "d2", 0, 0, 0, {{"TransMode", "1"}}},
        {15, "上传", "u1", 0, 1, 0, {{"TransMode", "2"}}},
        {24, "下载一", "silent", 1, 1, 0, {{"TransMode", "1"}}},
    });
    auto list = showList(8);
    EXPECT_EQ(rowsOf(list->tableView()), (QStringList{"📋  下载一|💡", "📋  下载二|"}));
    // The tap moves the mark from d1 to d2, while u1 and the silent row stay at 1.
    EXPECT_TRUE(plenvix::test::clickRow(list->tableView(), {0, 1}));
    EXPECT_EQ(rowsOf(list->tableView()), (QStringList{"📋  下载一|", "📋  下载二|💡"}));
    NQHttpRateConfig rate;
    const QMap<QString, int> after = marks(rate);
    EXPECT_EQ(after.value("d1"), 0);
    EXPECT_EQ(after.value("d2"), 1);
    EXPECT_EQ(after.value("u1"), 1);
    // The silent part keeps its marks: only active download rows are cleared.
    EXPECT_EQ(after.value("silent(silent)"), 1);
}

TEST_F(ConfigScreensTest, EmptyTablesAndUnknownTypesShowEmptyLists)
{
    // The first six codes have a configuration table, which is empty as this test stores nothing.
    // 6 and 99 stand for types without a list, and they too must give zero rows.
    for (int code : {3, 4, 5, 8, 10, 11, 6, 99}) {
        SCOPED_TRACE(code);
        auto list = showList(code);
        EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
        popTo(root.get());
    }
}

// Names with quotes go through every statement as bound values.
TEST_F(ConfigScreensTest, GroupNamesWithQuotesAreListedChosenAndDetailed)
{
    // The group name holds both kinds of quotes and the target name an apostrophe, so a statement
    // that pasted either in as text would break or match nothing.
    const QMap<QString, QString> page = {{"Dest", "http://127.0.0.1/"}};
    storeRows<NQHttpConfig>({
        {3, "O'Neil's \"page\"", "it's", 0, 0, 0, page},
        {4, "plain", "p", 0, 1, 0, page},
    });
    auto list = showList(4);
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 2);
    const QStringList before = rowsOf(list->tableView());
    // The row is searched for by its text, so the test does not depend on the order in which the
    // two groups are listed.
    const int quoted = before.indexOf(QStringLiteral("📋  O'Neil's \"page\"|"));
    ASSERT_GE(quoted, 0) << before.join(", ").toStdString();
    EXPECT_TRUE(plenvix::test::clickRow(list->tableView(), {0, quoted}));
    EXPECT_EQ(rowsOf(list->tableView()).at(quoted), QStringLiteral("📋  O'Neil's \"page\"|💡"));

    // The tap on the row itself chose the group; the detail opens from the accessory button.
    EXPECT_TRUE(plenvix::test::clickRowAccessory(list->tableView(), {0, quoted}));
    ASSERT_TRUE(waitFor([this] { return dynamic_cast<NQConfigDetailViewController*>(top()); }));
    auto* detail = dynamic_cast<NQConfigDetailViewController*>(top());
    EXPECT_EQ(detail->tableView()->numberOfSections(), 2);
    EXPECT_EQ(rowsOf(detail->tableView(), 1), (QStringList{"目标名称|it's", "目标地址|http://127.0.0.1/"}));
}

// One group to store and the detail page expected for it. The cases all use different task types
// and hence different tables; a second case for the same type would find the earlier group still
// stored and list two rows.
struct DetailCase {
    const char* name;
    int taskType;
    QList<Row> rows;
    // Shown: the summary rows, then every target section's rows.
    QStringList summary;
    // One inner list per target section, in the order of the sections.
    QList<QStringList> targets;
};

// The summary comes from the group's active row: the page group reads "2次" and "20秒" from home,
// not 1 and 30 from its silent row. Which rows become targets depends on the type: the rate group
// leaves its silent row out, giving two sections for three rows, while the page group shows its
// silent row as a target.
TEST_F(ConfigScreensTest, DetailShowsTheSummaryAndOneSectionPerTarget)
{
    const QMap<QString, QString> ping = {{"Dest", "10.1.1.1"}, {"PackageSize", "64"}, {"Loop", "5"}};
    const QList<DetailCase> cases = {
        {"ping group of three targets", 3,
         {{1, "组A", "a1", 0, 0, 0, ping, 3, 10, 0},
          {1, "组A", "a2", 0, 0, 0, ping, 3, 10, 0},
          {1, "组A", "a3", 0, 0, 0, ping, 3, 10, 0}},
         {"名称|组A", "次数|3次", "超时|10秒", "一键测试|不支持"},
         {{"目标名称|a1", "目标地址|10.1.1.1", "包大小|64", "循环次数|5"},
          {"目标名称|a2", "目标地址|10.1.1.1", "包大小|64", "循环次数|5"},
          {"目标名称|a3", "目标地址|10.1.1.1", "包大小|64", "循环次数|5"}}},
        {"rate group whose download and upload share a name", 8,
         {{14, "测速", "down", 0, 0, 0, {{"TransMode", "1"}}, 1, 30, 1},
          {15, "测速", "up", 0, 0, 0, {{"TransMode", "2"}}, 1, 30, 1},
          {24, "测速", "silent", 1, 0, 0, {{"TransMode", "1"}}, 1, 30, 1}},
         {"名称|测速", "次数|1次", "超时|30秒", "一键测试|支持"},
         {{"目标名称|down"}, {"目标名称|up"}}},
        {"page group whose name is also in the silent part", 4,
         {{13, "网页", "home", 0, 0, 0, {{"Dest", "http://a/"}}, 2, 20, 1},
          {23, "网页", "background", 1, 0, 0, {{"Dest", "http://b/"}}, 1, 30, 0}},
         {"名称|网页", "次数|2次", "超时|20秒", "一键测试|支持"},
         {{"目标名称|home", "目标地址|http://a/"}, {"目标名称|background", "目标地址|http://b/"}}},
        {"DNS group (its list is not shown)", 5,
         {{16, "域名", "local", 0, 0, 0, {{"Dest", "localhost"}, {"DnsList", "1.1.1.1"}}}},
         {"名称|域名", "次数|1次", "超时|10秒", "一键测试|支持"},
         {{"目标名称|local", "目标地址|localhost"}}},
        {"video group", 10,
         {{19, "视频", "clip", 0, 0, 0, {{"Dest", "http://v/"}, {"Duration", "30"}}}},
         {"名称|视频", "次数|1次", "超时|10秒", "一键测试|支持"},
         {{"目标名称|clip"}}},
        {"traceroute group", 11,
         {{12, "路由", "gw", 0, 0, 0, {{"Dest", "127.0.0.1"}, {"TTL", "30"}}}},
         {"名称|路由", "次数|1次", "超时|10秒", "一键测试|支持"},
         {{"目标名称|gw", "目标地址|127.0.0.1", "TTL|30"}}},
    };
    for (const DetailCase& c : cases) {
        SCOPED_TRACE(c.name);
        // There is no default branch. A case with another type would store nothing and stop at the
        // row count below.
        switch (c.taskType) {
        case 3: storeRows<NQPingConfig>(c.rows); break;
        case 4: storeRows<NQHttpConfig>(c.rows); break;
        case 5: storeRows<NQDnsConfig>(c.rows); break;
        case 8: storeRows<NQHttpRateConfig>(c.rows); break;
        case 10: storeRows<NQMediaConfig>(c.rows); break;
        case 11: storeRows<NQTraceRouteConfig>(c.rows); break;
        }
        auto list = showList(c.taskType);
        // The rows of a case share one name and must fold into a single list row; for the rate
        // group that holds although it mixes download, upload and silent rows.
        ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 1);
        EXPECT_TRUE(plenvix::test::clickRowAccessory(list->tableView(), {0, 0}));
        ASSERT_TRUE(waitFor([this] { return dynamic_cast<NQConfigDetailViewController*>(top()); }));
        auto* detail = dynamic_cast<NQConfigDetailViewController*>(top());
        EXPECT_EQ(detail->taskType(), c.taskType);
        EXPECT_EQ(detail->row(), 0);
        TableView* table = detail->tableView();
        EXPECT_EQ(table->style(), TableView::Style::Grouped);
        // The extra section is the summary, so the ping group with three targets has four.
        ASSERT_EQ(table->numberOfSections(), c.targets.size() + 1);
        EXPECT_EQ(table->headerTitleForSection(0), QStringLiteral("配置详情"));
        EXPECT_EQ(rowsOf(table, 0), c.summary);
        // Section 0 is the summary, so targets start at section 1 and section s is compared with
        // entry s - 1.
        for (int s = 1; s <= c.targets.size(); ++s) {
            EXPECT_EQ(table->headerTitleForSection(s), QStringLiteral("目标 %1").arg(s));
            EXPECT_EQ(rowsOf(table, s), c.targets[s - 1]);
        }
        // Nothing here can be chosen or opened.
        EXPECT_TRUE(plenvix::test::clickRow(table, {0, 0}));
        EXPECT_EQ(top(), detail);
        popTo(root.get());
    }
}

// Fills in and confirms the form once per case. A refused entry must raise its own alert and store
// nothing; an accepted one must leave exactly one added row. An address of blanks counts as empty,
// while a blank inside an address gets a message of its own.
TEST_F(ConfigScreensTest, AddTargetFormRefusesEmptyFieldsAndStoresAnAddedTarget)
{
    struct Case {
        const char* name;
        int taskType;
        QStringList entries; // name, address[, TTL]
        QString refusal;     // "" when stored
        // Left empty for refusals that consist of a title alone; the TTL range errors also carry a
        // message.
        QString wanted = {}; // the refusal's message
    };
    // The address and the TTL are checked as the target selection page
    // checks its own form: a TTL above 255 is refused there and here, not
    // stored as 255.
    const QList<Case> cases = {
        {"ping without a name", 3, {"", "10.0.0.9"}, "目标名称不能为空"},
        {"ping without an address", 3, {"mine", ""}, "目标地址不能为空"},
        {"ping with an address of blanks", 3, {"mine", "   "}, "目标地址不能为空"},
        {"DNS with a blank in the address", 5, {"mine", "o'hare .example"}, "测试地址不能包含空格"},
        {"traceroute without a TTL", 11, {"mine", "10.0.0.9", ""}, "TTL不能为空"},
        {"traceroute, TTL 300", 11, {"mine", "10.0.0.9", "300"}, "TTL输入有误", "请输入1至255之间的整数"},
        {"traceroute, TTL 0", 11, {"mine", "10.0.0.9", "0"}, "TTL输入有误", "请输入1至255之间的整数"},
        {"traceroute, TTL not a number", 11, {"mine", "10.0.0.9", "3o"}, "TTL输入有误", "请输入1至255之间的整数"},
        {"ping", 3, {"mine", "o'hare.example"}, ""},
        {"DNS", 5, {"mine", "o'hare.example"}, ""},
        {"traceroute", 11, {"mine", "10.0.0.9", "20"}, ""},
        {"traceroute, TTL 255", 11, {"mine", "10.0.0.9", "255"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = showList(c.taskType);
        // Opens the form by calling the handler directly; only the confirmation goes through a
        // real click.
        list->onStartButtonClick();
        AlertView* form = topAlert();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->title(), QStringLiteral("添加新配置"));
        EXPECT_EQ(form->buttonTitles(), (QStringList{"取消", "确定"}));
        for (int f = 0; f < c.entries.size(); ++f) {
            TextField* field = form->textFieldAtIndex(f);
            ASSERT_NE(field, nullptr) << f;
            EXPECT_EQ(field->tag(), f);
            field->setText(c.entries[f]);
        }
        // The number of entries is also the number of fields expected: index 2 must be empty for
        // ping and DNS, index 3 for traceroute.
        EXPECT_EQ(form->textFieldAtIndex(int(c.entries.size())), nullptr);
        EXPECT_EQ(form->textFieldAtIndex(0)->placeholder(), QStringLiteral("目标名称"));
        EXPECT_EQ(form->textFieldAtIndex(1)->placeholder(), QStringLiteral("目标地址"));
        // "确定" tapped as the tester taps it.
        QPushButton* confirm = nullptr;
        // The button is found by its text, so the test does not rely on the order of the panel's
        // children.
        for (QPushButton* button : form->panel()->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("确定"))
                confirm = button;
        }
        ASSERT_NE(confirm, nullptr);
        EXPECT_TRUE(plenvix::test::clickReaches(confirm));
        // Leaves a moment for the confirmation to be handled before the table and the alerts are
        // read.
        plenvix::test::spin(10);

        std::unique_ptr<NQConfigTable> table;
        if (c.taskType == 3)
            table = std::make_unique<NQPingConfig>();
        else if (c.taskType == 5)
            table = std::make_unique<NQDnsConfig>();
        else
            table = std::make_unique<NQTraceRouteConfig>();
        const QList<QVariantMap> added = table->getArrayWithParm(QStringLiteral("isCustomer = 1"));
        if (!c.refusal.isEmpty()) {
            // A refusal must be on top now, with the single button "确定", where the form had two.
            ASSERT_NE(topAlert(), nullptr);
            EXPECT_EQ(topAlert()->title(), c.refusal);
            EXPECT_EQ(topAlert()->message(), c.wanted);
            EXPECT_EQ(topAlert()->buttonTitles(), QStringList{"确定"});
            EXPECT_TRUE(added.isEmpty());
        } else {
            // Holds only because each accepted case empties its table afterwards.
            ASSERT_EQ(added.size(), 1);
            // The stored target is named by its address.
            EXPECT_EQ(added[0].value("Dest").toString(), c.entries[1]);
            // The typed name "mine" does not end up in this column; the first accepted case stores
            // "o'hare.example" here as well as in Dest.
            EXPECT_EQ(added[0].value("Name").toString(), c.entries[1]);
            if (c.taskType == 11) {
                EXPECT_EQ(added[0].value("TTL").toString(), c.entries[2]);
            }
            // An added target never shows in this list.
            EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
            // Two traceroute cases are accepted, with TTL 20 and 255. If the first row stayed, the
            // second case would count two added targets.
            table->removeAll();
        }
        // A refusal is still open at this point, and the next case expects the topmost alert to be
        // its own form.
        closeAlerts();
        popTo(root.get());
    }
}
