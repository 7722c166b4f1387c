// The report detail over a fixture store: the target sections (which
// configuration rows qualify, their order and numbering), every row
// builder's labels and values for each test type (the download/upload
// switch, missing and empty values, the two state rules, the upload flag),
// the summary with the radio rows of each generation, and what a tap does.
#include "../ReportStoreFixture.h"
#include "UserInput.h"
#include "ScreenshotWhenAsked.h"

#include "config/NQConfigTable.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Storyboard.h"
#include "reports/NQReportClass.h"
#include "ui/reports/NQReportDetailViewController.h"
#include "ui/reports/NQReportListViewController.h"

#include <gtest/gtest.h>

using namespace reportscreens;
using plenvix::test::waitFor;

namespace {

// The cell's radio technology text for the 4G runs of the summary test; together with the stored
// cell values it decides which radio rows follow the fixed ones.
const QString Lte = QStringLiteral("kCTCellMonitorRadioAccessTechnologyLTE");

// Stores a target and its results, then builds the screen over them. The helpers get their tables
// from the controller's own getConfigTable and getReportClass, so rows land where the screen looks
// for that task type. The run row must be added first, because addResult and detailOf need its id.
class ReportDetail : public ReportStoreTest {
protected:
    // A target row of a test item; the table of the type is made first.
    static void addTarget(int taskType, int itemId, const QVariantMap& columns)
    {
        // The returned table is used without a null check, so the task type must have a
        // configuration class. Types 6 and 7 have none, and a test that includes them has to ask
        // getConfigTable before calling this.
        const std::unique_ptr<NQConfigTable> table = NQReportDetailViewController::getConfigTable(taskType);
        QVariantMap row = columns;
        // The insertions below replace any equal key in the caller's columns, so ID, Name and
        // isSilence cannot be set by a case. The name shown for a target is DesName, which does
        // come from the caller.
        row.insert(QStringLiteral("ID"), itemId);
        row.insert(QStringLiteral("Name"), QStringLiteral("测试项%1").arg(itemId));
        row.insert(QStringLiteral("isSilence"), 0);
        insertRow(table->getTableName(), row);
    }
    // A result row of a run for a target name.
    static void addResult(int taskType, int runId, int itemId, const QString& desName, const QVariantMap& columns,
                          int beginSignalId = -1)
    {
        // Like addTarget, this needs a task type that has a class; the pointer is dereferenced
        // just below.
        const std::unique_ptr<NQReportClass> table = NQReportDetailViewController::getReportClass(taskType);
        QVariantMap row = columns;
        // taskId ties the result to one run and taskTypeId to the test item. DESNAME has to equal
        // the target's DesName for the two to be paired.
        row.insert(QStringLiteral("taskId"), runId);
        row.insert(QStringLiteral("taskTypeId"), itemId);
        row.insert(QStringLiteral("DESNAME"), desName);
        // The id of the snapshot from which the summary takes address and radio rows. Tests that
        // look at the target sections alone leave it at -1.
        row.insert(QStringLiteral("beginSignalId"), beginSignalId);
        // The flag defaults to 0 only when the case gave none, so a case with upload 1 keeps its
        // value. The keys inserted above have no such check and overwrite the caller's.
        if (!row.contains(QStringLiteral("upload")))
            row.insert(QStringLiteral("upload"), 0);
        insertRow(table->getTableName(), row);
    }
    // The detail of a run, set up as the report list does.
    static std::shared_ptr<NQReportDetailViewController> detailOf(int taskType, int runId)
    {
        // The run is read back from the store by its _id, so addRun must have stored it before
        // this is called.
        auto run = std::make_shared<NQTaskManager>();
        run->moveTosql(QStringLiteral("_id=?"), {runId});
        auto detail = std::make_shared<NQReportDetailViewController>(TableView::Style::Grouped);
        detail->setTaskType(taskType);
        // The ids are taken from the loaded run rather than from the arguments, and they are set
        // before the controller is handed to a screen.
        detail->setTaskId(run->_id());
        detail->setTaskTypeId(run->taskTypeId());
        detail->setTaskManager(run);
        return detail;
    }
};

// Holds one detail and the screen that shows it. Members are initialised in the order they are
// declared and destroyed in reverse, so the screen goes away while this struct still holds the
// controller.
struct Shown {
    std::shared_ptr<NQReportDetailViewController> detail;
    ShownScreen screen;
    explicit Shown(std::shared_ptr<NQReportDetailViewController> d)
        : detail(d)
        , screen(d)
    {
    }
    TableView* table() { return detail->tableView(); }
    // Waits until the detail is the top screen. The tests assert this before they read sections or
    // rows.
    bool appeared() { return screen.waitForTop<NQReportDetailViewController>() != nullptr; }
};

// Collects the headers from section 0, the summary, onwards. A table without sections gives an
// empty list.
QStringList headersOf(TableView* table)
{
    QStringList headers;
    for (int s = 0; s < table->numberOfSections(); ++s)
        headers << table->headerTitleForSection(s);
    return headers;
}

} // namespace

// Each case stores one target with one result, so the table must have the summary as section 0 and
// the target as section 1, whose rows are compared in full, order included.
TEST_F(ReportDetail, EveryBuilderShowsItsLabelsAndValues)
{
    struct Case {
        const char* name;
        int taskType;
        // The configured side: name, address, package size and the transfer direction in
        // TransMode.
        QVariantMap target;
        // The measured side. Some cases also hold a rate of the other direction, such as UPMAXRATE
        // 999 in the FTP download, which must not appear in any row.
        QVariantMap result;
        ShownRows rows;
    };
    // Units step by 1024: 8388608 / 1048576 gives 8.00 Mbps, and 1023 stays 1023.00 bps. The web
    // page rate and the video sizes are multiplied by 8 first: 2500000 * 8 / 1048576 gives 19.07
    // Mbps, and 127 gives 1016b. The video rates are not: 1500000 gives 1.43 Mbps. A missing delay
    // keeps its unit as " ms", while a missing rate reads 0.00 bps. Types 0 and 8 follow TransMode
    // ("2" is upload); types 2 and 9 show upload rows even with "1".
    const QList<Case> cases = {
        {"FTP download", 1, {{"DesName", "FTP下载"}, {"IP", "192.0.2.10"}, {"TransMode", "1"}},
         {{"DNMAXRATE", "8388608"}, {"DNAVGRATE", "4194304"}, {"UPMAXRATE", "999"}},
         {{"目标名称", "FTP下载"}, {"FTP服务器地址", "192.0.2.10"}, {"峰值下载速率", "8.00 Mbps"},
          {"平均下载速率", "4.00 Mbps"}}},
        {"FTP upload", 2, {{"DesName", "FTP上传"}, {"IP", "192.0.2.11"}, {"TransMode", "1"}},
         {{"UPMAXRATE", "2048"}, {"UPAVGRATE", "1000"}, {"DNMAXRATE", "5"}},
         {{"目标名称", "FTP上传"}, {"FTP服务器地址", "192.0.2.11"}, {"峰值上传速率", "2.00 Kbps"},
          {"平均上传速率", "1000.00 bps"}}},
        {"FTP both ways, a download target", 0, {{"DesName", "下载"}, {"IP", "ftp.test"}, {"TransMode", "1"}},
         {{"DNMAXRATE", "1048576"}, {"DNAVGRATE", "1024"}},
         {{"目标名称", "下载"}, {"FTP服务器地址", "ftp.test"}, {"峰值下载速率", "1.00 Mbps"},
          {"平均下载速率", "1.00 Kbps"}}},
        {"FTP both ways, an upload target", 0, {{"DesName", "上传"}, {"IP", "ftp.test"}, {"TransMode", "2"}},
         {{"UPMAXRATE", "1023"}, {"UPAVGRATE", ""}},
         {{"目标名称", "上传"}, {"FTP服务器地址", "ftp.test"}, {"峰值上传速率", "1023.00 bps"},
          {"平均上传速率", "0.00 bps"}}},
        {"ping", 3, {{"DesName", "百度"}, {"Dest", "www.baidu.com"}, {"PackageSize", "64"}},
         {{"DELAY", "23.5"}, {"TRYNUM", "5"}, {"SUCNUM", "4"}, {"upload", 1}},
         {{"目标名称", "百度"}, {"目标地址", "www.baidu.com"}, {"包大小(byte)", "64"}, {"平均时延", "23.5 ms"},
          {"尝试次数", "5"}, {"成功次数", "4"}, {"报告上传", "是"}}},
        {"ping with missing and empty values", 3, {{"DesName", "空值"}},
         {{"DELAY", ""}, {"SUCNUM", ""}},
         {{"目标名称", "空值"}, {"目标地址", ""}, {"包大小(byte)", ""}, {"平均时延", " ms"},
          {"尝试次数", ""}, {"成功次数", ""}, {"报告上传", "否"}}},
        {"web page", 4, {{"DesName", "新浪"}, {"Dest", "http://www.sina.com.cn"}},
         {{"DESIP", "192.0.2.80"}, {"DNSDELAY", "12"}, {"CONNDELAY", "30"}, {"SENDDELAY", "1"},
          {"RECVDELAY", "250"}, {"PACKETDELAY", "45"}, {"PAGEDELAY", "320"}, {"RATE", "2500000"},
          {"PAGESIZE", "1536"}, {"STATE", "1"}, {"upload", 1}},
         {{"目标名称", "新浪"}, {"目标地址", "http://www.sina.com.cn"}, {"目标地址IP", "192.0.2.80"},
          {"DNS解析时延", "12 ms"}, {"建立连接时延", "30 ms"}, {"发送请求时延", "1 ms"},
          {"接收响应时延", "250 ms"}, {"首包时延", "45 ms"}, {"页面打开时延", "320 ms"}, {"速率", "19.07 Mbps"},
          {"文件大小", "1.50KB"}, {"测试状态", "成功"}, {"报告上传", "是"}}},
        {"web page with missing and empty values", 4, {{"DesName", "失败页"}, {"Dest", "http://x.test"}},
         {{"CONNDELAY", ""}, {"RATE", ""}, {"STATE", "0"}},
         {{"目标名称", "失败页"}, {"目标地址", "http://x.test"}, {"目标地址IP", ""},
          {"DNS解析时延", " ms"}, {"建立连接时延", " ms"}, {"发送请求时延", " ms"},
          {"接收响应时延", " ms"}, {"首包时延", " ms"}, {"页面打开时延", " ms"},
          {"速率", "0.00 bps"}, {"文件大小", "0B"}, {"测试状态", "失败"}, {"报告上传", "否"}}},
        {"DNS", 5, {{"DesName", "QQ"}, {"Dest", "www.qq.com"}},
         {{"DESIP", "192.0.2.53"}, {"DNSIP", "127.0.0.1"}, {"DELAY", "8"}, {"STATE", "1"}},
         {{"目标名称", "QQ"}, {"目标地址", "www.qq.com"}, {"域名解析IP", "192.0.2.53"}, {"DNS服务器IP", "127.0.0.1"},
          {"时延", "8 ms"}, {"测试状态", "成功"}, {"报告上传", "否"}}},
        {"DNS without answers", 5, {{"DesName", "无解析"}, {"Dest", "none.test"}},
         {{"DESIP", ""}, {"STATE", "0"}},
         {{"目标名称", "无解析"}, {"目标地址", "none.test"}, {"域名解析IP", ""}, {"DNS服务器IP", ""},
          {"时延", " ms"}, {"测试状态", "失败"}, {"报告上传", "否"}}},
        {"speed test, a download target", 8, {{"DesName", "下载测试"}, {"Dest", "http://speed.test/f"}, {"TransMode", "1"}},
         {{"DNMAXRATE", "92504211"}, {"DNAVGRATE", "80511027"}, {"PINGDELAY", "23.4"}, {"STATE", "1"}},
         {{"目标名称", "下载测试"}, {"目标地址", "http://speed.test/f"}, {"峰值下载速率", "88.22 Mbps"},
          {"平均下载速率", "76.78 Mbps"}, {"Ping时延(ms)", "23.4"}, {"下载状态", "成功"}, {"报告上传", "否"}}},
        {"speed test, an upload target", 8, {{"DesName", "上传测试"}, {"Dest", "http://speed.test/u"}, {"TransMode", "2"}},
         {{"UPMAXRATE", "2048"}, {"UPAVGRATE", "1536"}, {"DNMAXRATE", "1"}, {"STATE", "0"}, {"upload", 1}},
         {{"目标名称", "上传测试"}, {"目标地址", "http://speed.test/u"}, {"峰值上传速率", "2.00 Kbps"},
          {"平均上传速率", "1.50 Kbps"}, {"Ping时延(ms)", ""}, {"上传状态", "失败"}, {"报告上传", "是"}}},
        {"upload rate, whatever the target's direction", 9,
         {{"DesName", "上传"}, {"Dest", "http://speed.test/u"}, {"TransMode", "1"}},
         {{"UPMAXRATE", "1048576"}, {"UPAVGRATE", "524288"}, {"PINGDELAY", "0"}, {"STATE", "1"}},
         {{"目标名称", "上传"}, {"目标地址", "http://speed.test/u"}, {"峰值上传速率", "1.00 Mbps"},
          {"平均上传速率", "512.00 Kbps"}, {"Ping时延(ms)", "0"}, {"上传状态", "成功"}, {"报告上传", "否"}}},
        {"video", 10, {{"DesName", "优酷"}, {"Dest", "http://configured.test/v"}},
         {{"CONNDELAY", "850"}, {"RATE", "1500000"}, {"MAXRATE", "3000000"}, {"CACHEDCOUNT", "2"},
          {"DESURL", "http://stream.test/v.m3u8"}, {"SVRIP", "192.0.2.99"}, {"TOTALTRAFFIC", "5242880"},
          {"VIDEOSIZE", "127"}, {"upload", 1}},
         {{"目标名称", "优酷"}, {"加载延时", "850 ms"}, {"平均速率", "1.43 Mbps"}, {"峰值速率", "2.86 Mbps"},
          {"缓冲次数", "2"}, {"目标地址", "http://stream.test/v.m3u8"}, {"服务器IP", "192.0.2.99"},
          {"总流量", "40.00Mb"}, {"视频大小", "1016b"}, {"报告上传", "是"}}},
        {"video with missing values", 10, {{"DesName", "中断"}}, {{"CACHEDCOUNT", ""}},
         {{"目标名称", "中断"}, {"加载延时", " ms"}, {"平均速率", "0.00 bps"}, {"峰值速率", "0.00 bps"},
          {"缓冲次数", ""}, {"目标地址", ""}, {"服务器IP", ""}, {"总流量", "0b"},
          {"视频大小", "0b"}, {"报告上传", "否"}}},
        {"traceroute", 11, {{"DesName", "路由"}, {"Dest", "www.163.com"}},
         {{"SKIPCOUNT", "3"}, {"SKIPLIST", "10.0.0.1;10.0.1.1;192.0.2.1"}, {"STATE", "1"}, {"upload", 1}},
         {{"目标名称", "路由"}, {"目标地址", "www.163.com"}, {"路由跳数", "3 "},
          {"路由列表", "10.0.0.1;10.0.1.1;192.0.2.1 "}, {"测试状态", "成功"}, {"报告上传", "是"}}},
        {"traceroute without hops", 11, {{"DesName", "不通"}, {"Dest", "none.test"}},
         {{"SKIPLIST", ""}, {"STATE", ""}},
         {{"目标名称", "不通"}, {"目标地址", "none.test"}, {"路由跳数", " "}, {"路由列表", " "},
          {"测试状态", "失败"}, {"报告上传", "否"}}},
    };
    // Each case gets an item id of its own, starting at 101. Several cases share a task type and
    // therefore a table, so with one id for all of them the targets of earlier cases would join
    // the later ones.
    int itemId = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++itemId;
        const int run = addRun(c.taskType, itemId, QString::fromUtf8(c.name), "2026-05-01 10:00:00");
        addTarget(c.taskType, itemId, c.target);
        // The result is stored under the target's own DesName and exactly once, which is what
        // makes the target qualify for a section.
        addResult(c.taskType, run, itemId, c.target.value("DesName").toString(), c.result);
        Shown shown(detailOf(c.taskType, run));
        ASSERT_TRUE(shown.appeared());
        // Asserted rather than expected, because the reads below need section 1 to exist.
        ASSERT_EQ(shown.table()->numberOfSections(), 2);
        EXPECT_EQ(shown.table()->numberOfRowsInSection(1), c.rows.size());
        // Compares label and value of each row at once, so a row in the wrong place fails as well
        // as a wrong value.
        EXPECT_EQ(rowsOf(shown.table(), 1), c.rows);
        for (int r = 0; r < c.rows.size(); ++r)
            EXPECT_EQ(shown.table()->cellForRowAtIndexPath({1, r})->accessoryType(), TableViewCell::Accessory::None);
    }
}

// Runs every stored state through four task types, two for each rule, and checks the upload row of
// the same section along the way.
TEST_F(ReportDetail, StatesAndTheUploadFlagFollowTheirRules)
{
    // The HTTP page and traceroute states read STATE as a number; DNS and
    // the speed test succeed only on the text "1".
    struct Case {
        // An invalid QVariant stands for a STATE column left out of the row, as distinct from the
        // empty text of the case before it.
        QVariant state;
        // What the web page and traceroute show, where a nonzero number means success.
        const char* byNumber;
        // What DNS and the speed test show.
        const char* byText;
    };
    // The two rules part on "2", "-1", " 1" and "1.0": each reads as a nonzero number but is not
    // the text "1", so one pair of types shows success and the other failure. "ok" is no number,
    // counts as 0 and fails under both.
    const QList<Case> cases = {
        {"1", "成功", "成功"},   {"0", "失败", "失败"},    {"", "失败", "失败"},
        {QVariant(), "失败", "失败"}, {"2", "成功", "失败"}, {"-1", "成功", "失败"},
        {" 1", "成功", "失败"},  {"1.0", "成功", "失败"}, {"ok", "失败", "失败"},
    };
    int itemId = 200;
    for (const Case& c : cases) {
        // The empty and the missing state both trace as empty text, so a failure message alone
        // does not tell these two cases apart.
        SCOPED_TRACE(c.state.toString().toStdString());
        // stateRow is the index of the state row in the target section, and it differs by type.
        // The web page has eleven rows before it (name, address, address IP, six delays, rate,
        // size), so its index is 11. A row added to a builder above the state moves this number.
        const struct {
            int taskType;
            int stateRow;
            const char* shown;
        } kinds[] = {{11, 4, c.byNumber}, {4, 11, c.byNumber}, {5, 5, c.byText}, {8, 5, c.byText}};
        for (const auto& kind : kinds) {
            ++itemId;
            const int run = addRun(kind.taskType, itemId, "状态", "2026-05-01 10:00:00");
            // One target and one result under the same name. Type 8 also needs TransMode to choose
            // between its download and upload rows.
            QVariantMap target{{"DesName", "目标"}};
            if (kind.taskType == 8)
                target.insert(QStringLiteral("TransMode"), QStringLiteral("1"));
            addTarget(kind.taskType, itemId, target);
            // The flag follows the item id: 201 stores 1 and 202 stores 0. With four kinds per
            // state the parity stays with the kind, so types 11 and 5 store 1 and types 4 and 8
            // store 0 in every round. A kind added to or taken from the list changes that pairing.
            QVariantMap result{{"upload", itemId % 2}};
            if (c.state.isValid())
                result.insert(QStringLiteral("STATE"), c.state);
            addResult(kind.taskType, run, itemId, "目标", result);
            Shown shown(detailOf(kind.taskType, run));
            ASSERT_TRUE(shown.appeared());
            EXPECT_EQ(rowOf(shown.table(), 1, kind.stateRow).value, QString::fromUtf8(kind.shown)) << kind.taskType;
            // The upload flag is the last row in each of these four types, so it is found from the
            // row count and not by a fixed index.
            const int lastRow = shown.table()->numberOfRowsInSection(1) - 1;
            EXPECT_EQ(rowOf(shown.table(), 1, lastRow),
                      (ShownRow{"报告上传", itemId % 2 ? "是" : "否"})) << kind.taskType;
        }
    }
}

// A target gets a section when the run holds exactly one result for its name. The results are
// stored in another order than the targets, so the order shown can only come from the
// configuration.
TEST_F(ReportDetail, TargetsWithExactlyOneResultInConfigurationOrder)
{
    // Item 7 of ping: five targets in configuration order; the run stored
    // two results for "B" and none for "D"; "E" has a quote in its name.
    for (const char* name : {"A", "B", "C", "D", "E's"})
        addTarget(3, 7, {{"DesName", name}, {"Dest", QStringLiteral("%1.test").arg(name)}});
    // The same name under another item. It must neither add a section to item 7's run nor replace
    // the address of its "A".
    addTarget(3, 8, {{"DesName", "A"}, {"Dest", "other-item.test"}});
    // Two runs of one item share the targets, so what differs between their screens has to come
    // from the results of each run.
    const int run = addRun(3, 7, "三个目标", "2026-05-02 10:00:00");
    const int otherRun = addRun(3, 7, "另一次", "2026-05-01 10:00:00");
    // The delay is the target's own name, which later shows which result filled which section. "B"
    // comes twice and drops out.
    for (const char* name : {"E's", "C", "B", "B", "A"})
        addResult(3, run, 7, name, {{"DELAY", QStringLiteral("%1").arg(name)}});
    addResult(3, otherRun, 7, "D", {{"DELAY", "9"}}); // another run's result does not count
    // "C" now has one result in each run. Counted by name without the run it would have two and
    // vanish from both screens.
    addResult(3, otherRun, 7, "C", {{"DELAY", "9"}});

    Shown shown(detailOf(3, run));
    ASSERT_TRUE(shown.appeared());
    // Numbers are given to the sections shown, not to the configured targets: with "B" left out,
    // "C" is number 2 and "E's" number 3.
    EXPECT_EQ(headersOf(shown.table()), (QStringList{"测试详情", "测试目标 1", "测试目标 2", "测试目标 3"}));
    QStringList targets;
    // The controller's array holds the targets that qualified, in the same order as the sections
    // from 1 on.
    for (const QVariantMap& target : shown.detail->currentConfigDataArray())
        targets << target.value("DesName").toString();
    EXPECT_EQ(targets, (QStringList{"A", "C", "E's"}));
    const QList<ShownRow> expected = {{"目标地址", "A.test"}, {"目标地址", "C.test"}, {"目标地址", "E's.test"}};
    for (int s = 1; s <= 3; ++s) {
        EXPECT_EQ(rowOf(shown.table(), s, 1), expected[s - 1]);
        // The part of the address before the dot is the name, and the name was stored as the
        // delay: "A.test" gives "A", shown as "A ms". This proves that address and result in a
        // section belong to the same target.
        EXPECT_EQ(rowOf(shown.table(), s, 3).value, expected[s - 1].value.section('.', 0, 0) + " ms");
    }

    // The other run of the item has two qualifying targets in the same order.
    Shown other(detailOf(3, otherRun));
    ASSERT_TRUE(other.appeared());
    EXPECT_EQ(headersOf(other.table()), (QStringList{"测试详情", "测试目标 1", "测试目标 2"}));
    EXPECT_EQ(rowOf(other.table(), 1, 0).value, QStringLiteral("C"));
    // "D" was stored before "C" in this run but is shown after it, as configured.
    EXPECT_EQ(rowOf(other.table(), 2, 0).value, QStringLiteral("D"));

    // A target stored without a name matches the results stored without
    // one (their name column reads "(null)").
    addTarget(3, 9, {{"Dest", "unnamed.test"}});
    const int unnamedRun = addRun(3, 9, "无名", "2026-05-02 11:00:00");
    // The result carries the text "(null)" as its name, while the target above has no DesName at
    // all.
    addResult(3, unnamedRun, 9, "(null)", {{"DELAY", "4"}});
    Shown unnamed(detailOf(3, unnamedRun));
    ASSERT_TRUE(unnamed.appeared());
    ASSERT_EQ(unnamed.table()->numberOfSections(), 2);
    // The pairing uses "(null)", yet the row shows empty text.
    EXPECT_EQ(rowOf(unnamed.table(), 1, 0), (ShownRow{"目标名称", ""}));
    EXPECT_EQ(rowOf(unnamed.table(), 1, 3), (ShownRow{"平均时延", "4 ms"}));
}

// Without a qualifying target the summary is missing too: the table has no section at all,
// although the run itself is stored.
TEST_F(ReportDetail, NoQualifyingTargetLeavesTheScreenEmpty)
{
    struct Case {
        const char* name;
        int taskType;
        int results; // result rows stored for the one target
    };
    // Two results are as bad as none, since a target needs exactly one. For types 6 and 7 the
    // result count is not used, because they have no table to store into.
    const QList<Case> cases = {
        {"a target measured twice", 5, 2},
        {"a target without result", 4, 0},
        {"coverage walk: no classes", 6, 1},
        {"speed test screen type: no classes", 7, 1},
    };
    int itemId = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++itemId;
        const int run = addRun(c.taskType, itemId, "空", "2026-05-03 10:00:00");
        // getConfigTable gives null for the types without classes. addTarget and addResult would
        // dereference that, so for those types only the run is stored.
        if (NQReportDetailViewController::getConfigTable(c.taskType)) {
            addTarget(c.taskType, itemId, {{"DesName", "目标"}});
            for (int i = 0; i < c.results; ++i)
                addResult(c.taskType, run, itemId, "目标", {});
        }
        Shown shown(detailOf(c.taskType, run));
        ASSERT_TRUE(shown.appeared());
        EXPECT_EQ(shown.table()->numberOfSections(), 0);
        EXPECT_TRUE(shown.detail->signalDataArray().isEmpty());
    }
}

// Each case stores one run whose result points to a snapshot. The summary must start with the five
// fixed rows and go on with exactly the radio rows expected for the cell's generation, in order.
TEST_F(ReportDetail, SummaryShowsTheRunAndTheRadioRowsOfItsGeneration)
{
    // The three parts are joined without a separator into the address row. They are the same in
    // each stored snapshot, so the fixed rows can be checked with one expectation.
    const QVariantMap place{{"PROV", "广东省"}, {"CITY", "深圳市"}, {"STREET", "深南大道"}};
    // Takes the texts by value and adds the place to that copy, so offWifi and onWifi stay
    // unchanged for the next case.
    const auto with = [&](QVariantMap texts) {
        for (auto it = place.begin(); it != place.end(); ++it)
            texts.insert(it.key(), it.value());
        return texts;
    };
    // The cell id splits at its low 8 bits: 0x1234567 gives ENBID 0x12345 = 74565 and CI 0x67 =
    // 103. The value under kCTCellMonitorPID is shown as PCI, and the SNR is labelled SINR. The
    // MNC has no row.
    const QVariantMap lte{{"kCTCellMonitorCellRadioAccessTechnology", Lte}, {"kCTCellMonitorCellId", 0x1234567},
                          {"kCTCellMonitorPID", 123}, {"kCTCellMonitorSNR", 12}, {"kCTCellMonitorTAC", 4660},
                          {"kCTCellMonitorRSCP", -95}, {"kCTCellMonitorMNC", "11"}};
    // One value is removed and the other emptied; both ways the row is left out, not shown blank.
    QVariantMap lteWithoutTacAndPci = lte;
    lteWithoutTacAndPci.remove("kCTCellMonitorTAC");
    lteWithoutTacAndPci.insert("kCTCellMonitorPID", "");
    // Here the SNR keeps the label SNR. The Ecio is stored but gets no row in 3G.
    const QVariantMap evdo{{"kCTCellMonitorCellRadioAccessTechnology", "kCTCellMonitorRadioAccessTechnologyCDMAEVDO"},
                           {"kCTCellMonitorSNR", 5}, {"kCTCellMonitorSID", 13824}, {"kCTCellMonitorNID", 2},
                           {"kCTCellMonitorBaseStationId", 777}, {"kCTCellMonitorRSCP", -88},
                           {"kCTCellMonitorEcio", -6}};
    // Neither the Ecio nor the cell id has a row for this technology, so the signal strength is
    // the one cell value shown.
    const QVariantMap umts{{"kCTCellMonitorCellRadioAccessTechnology", "kCTCellMonitorRadioAccessTechnologyUMTS"},
                           {"kCTCellMonitorRSCP", -81}, {"kCTCellMonitorEcio", -7}, {"kCTCellMonitorCellId", 28001}};
    // The reverse of EVDO: the Ecio is shown and the SNR is not. The SID is stored as text here
    // and as a number above, and both read 13824.
    const QVariantMap cdma{{"kCTCellMonitorCellRadioAccessTechnology", "kCTCellMonitorRadioAccessTechnologyCDMA1x"},
                           {"kCTCellMonitorSID", "13824"}, {"kCTCellMonitorNID", 2},
                           {"kCTCellMonitorBaseStationId", 777}, {"kCTCellMonitorRSCP", -90},
                           {"kCTCellMonitorEcio", -6}, {"kCTCellMonitorSNR", 3}};
    // The cell id is stored but has no row in 2G.
    const QVariantMap gsm{{"kCTCellMonitorCellRadioAccessTechnology", "kCTCellMonitorRadioAccessTechnologyGSM"},
                          {"kCTCellMonitorRSCP", -77}, {"kCTCellMonitorCellId", 4321}};
    // The text "(null)" for SSID and BSSID leaves out the SSID and MAC rows, whereas the empty
    // OUTERIP still gives a row with an empty value.
    const QVariantMap offWifi{{"longitude", "114.05786"}, {"latitude", "22.54313"}, {"SSID", "(null)"},
                              {"BSSID", "(null)"}, {"OUTERIP", ""}, {"INNERIP", "10.0.0.2"}};
    const QVariantMap onWifi{{"longitude", "116.40741"}, {"latitude", "39.90421"}, {"SSID", "Office"},
                             {"BSSID", "a4:56:02:11:22:33"}, {"OUTERIP", "203.0.113.7"}, {"INNERIP", "192.168.1.5"}};

    struct Case {
        const char* name;
        std::optional<QVariantMap> cell;
        QVariantMap texts;
        // When false, no snapshot is stored, so the case's cell and texts are not used.
        bool snapshotStored;
        ShownRows radio;
    };
    // The GSM case stores a latitude without a longitude, and the position row needs both, so it
    // is left out. It has no address columns either, and these rows go as well: a missing column
    // drops the row, an empty one keeps it.
    const QList<Case> cases = {
        {"4G off Wi-Fi, empty external address", lte, with(offWifi), true,
         {{"经度/纬度", "114.05786/22.54313"}, {"场强", "-95"}, {"SINR", "12"}, {"TAC", "4660"},
          {"ENBID", "74565"}, {"CI", "103"}, {"PCI", "123"}, {"外网IP", ""}, {"内网IP", "10.0.0.2"}}},
        {"4G without TAC and with an empty PCI", lteWithoutTacAndPci, with(offWifi), true,
         {{"经度/纬度", "114.05786/22.54313"}, {"场强", "-95"}, {"SINR", "12"}, {"ENBID", "74565"}, {"CI", "103"},
          {"外网IP", ""}, {"内网IP", "10.0.0.2"}}},
        {"3G EVDO on Wi-Fi", evdo, with(onWifi), true,
         {{"经度/纬度", "116.40741/39.90421"}, {"场强", "-88"}, {"SNR", "5"}, {"SID", "13824"}, {"NID", "2"},
          {"BID", "777"}, {"SSID", "Office"}, {"MAC", "a4:56:02:11:22:33"}, {"外网IP", "203.0.113.7"},
          {"内网IP", "192.168.1.5"}}},
        {"3G UMTS without SNR or CDMA identities", umts, with(offWifi), true,
         {{"经度/纬度", "114.05786/22.54313"}, {"场强", "-81"}, {"外网IP", ""}, {"内网IP", "10.0.0.2"}}},
        {"2G CDMA", cdma, with(offWifi), true,
         {{"经度/纬度", "114.05786/22.54313"}, {"场强", "-90"}, {"Ecio", "-6"}, {"SID", "13824"}, {"NID", "2"},
          {"BID", "777"}, {"外网IP", ""}, {"内网IP", "10.0.0.2"}}},
        {"2G GSM without Ecio, no position or addresses", gsm, with({{"latitude", "22.5"}}), true,
         {{"场强", "-77"}}},
        {"no start snapshot", lte, {}, false, {}},
    };
    int itemId = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++itemId;
        const int run = addRun(3, itemId, "信号", "2026-05-04 10:00:00", 0, "2026-05-04 10:01:30");
        addTarget(3, itemId, {{"DesName", "目标"}});
        // Without a stored snapshot the result points to the id 99999. The five fixed rows must
        // still appear, with an empty address and no radio rows after them.
        const int snapshot = c.snapshotStored ? addSnapshot(c.texts, c.cell) : 99999;
        // The network type row is read from the result, not from the cell: it says 4G in the 2G
        // and 3G cases too.
        addResult(3, run, itemId, "目标", {{"netType", "4G"}}, snapshot);
        Shown shown(detailOf(3, run));
        ASSERT_TRUE(shown.appeared());
        ShownRows summary = rowsOf(shown.table(), 0);
        ASSERT_GE(summary.size(), NQReportDetailViewController::SummaryFixedRows);
        // Split at the controller's own constant, so the fixed part and the radio part are
        // compared separately.
        const ShownRows fixed = summary.mid(0, NQReportDetailViewController::SummaryFixedRows);
        const QString position = c.snapshotStored ? QStringLiteral("广东省深圳市深南大道") : QStringLiteral("");
        EXPECT_EQ(fixed, (ShownRows{{"名称", "信号"}, {"开始时间", "2026-05-04 10:00:00"},
                                    {"结束时间", "2026-05-04 10:01:30"}, {"测试地址", position},
                                    {"网络类型", "4G"}}));
        EXPECT_EQ(summary.mid(NQReportDetailViewController::SummaryFixedRows), c.radio);
        // The position row alone has the disclosure arrow, as it is the one whose tap can open
        // another screen.
        for (int r = 0; r < summary.size(); ++r)
            EXPECT_EQ(shown.table()->cellForRowAtIndexPath({0, r})->accessoryType(),
                      summary[r].label == "经度/纬度" ? TableViewCell::Accessory::DisclosureIndicator
                                                      : TableViewCell::Accessory::None)
                << summary[r].label;
    }
}

// A run opened from the list whose values were absent when they were
// stored: a snapshot taken before any reverse geocoding (province and city
// empty, the street stored as "(null)"), no external address, no end time,
// a failed page load. Every value the tester sees, and the alert of a tap,
// is empty text where a value is missing, never "(null)"; the parts of the
// address that are there still join.
TEST_F(ReportDetail, AbsentValuesShowAsEmptyTextNeverNull)
{
    // Each case varies the address parts; the other absent values are the same in all of them.
    struct Case {
        const char* name;
        QVariantMap place;
        // The joined address expected in the row and in the alert. Qt compares a null QString
        // equal to an empty one, so QString() here means empty text.
        QString address;
    };
    const QList<Case> cases = {
        {"before any reverse geocoding", {{"PROV", ""}, {"CITY", ""}, {"STREET", "(null)"}}, QString()},
        {"no address columns at all", {}, QString()},
        {"province and city, no street", {{"PROV", "广东省"}, {"CITY", "深圳市"}, {"STREET", "(null)"}},
         QStringLiteral("广东省深圳市")},
    };
    // The ids also set the start time: item 601 starts at second 01 (601 % 60), the next at 02.
    // The start times must keep growing, because the run of the current case has to be the first
    // row of the list.
    int itemId = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++itemId;
        // Each run later than the one before: the list's first row. The
        // missing end time is stored as the records store a missing text,
        // as "(null)".
        const int run = addRun(4, itemId, QStringLiteral("网页"), QStringLiteral("2026-05-06 10:00:%1").arg(itemId % 60, 2, 10, QLatin1Char('0')), 0, QString());
        addTarget(4, itemId, {{"DesName", "失败页"}, {"Dest", "http://x.test"}});
        // A copy of the case's place, completed with the snapshot values that stay the same.
        QVariantMap texts = c.place;
        texts.insert(QStringLiteral("longitude"), QStringLiteral("114.05786"));
        texts.insert(QStringLiteral("latitude"), QStringLiteral("22.54313"));
        // Absent values are stored as the text "(null)", so the screen has to recognise this text
        // and not just a missing column.
        texts.insert(QStringLiteral("SSID"), QStringLiteral("(null)"));
        texts.insert(QStringLiteral("BSSID"), QStringLiteral("(null)"));
        texts.insert(QStringLiteral("OUTERIP"), QStringLiteral("(null)"));
        texts.insert(QStringLiteral("INNERIP"), QStringLiteral("10.0.0.2"));
        const int snapshot = addSnapshot(texts);
        addResult(4, run, itemId, QStringLiteral("失败页"),
                  {{"DESIP", "(null)"}, {"DNSDELAY", "(null)"}, {"STATE", "0"}, {"netType", "4G"}}, snapshot);

        // Goes through the list and a real tap instead of detailOf, so the run is handed over the
        // way the list itself does it.
        auto list = std::make_shared<NQReportListViewController>();
        list->setTaskType(4);
        ShownScreen shown(list);
        ASSERT_TRUE(shown.waitForTop<NQReportListViewController>());
        // Row 0 is the run added in this round, the latest so far.
        EXPECT_TRUE(plenvix::test::clickRow(list->tableView(), {0, 0}));
        auto* detail = shown.waitForTop<NQReportDetailViewController>();
        ASSERT_TRUE(detail);
        TableView* table = detail->tableView();
        ASSERT_EQ(table->numberOfSections(), 2);
        const ShownRows summary = rowsOf(table, 0);
        // Guards the indexed reads of rows 2 and 3 below.
        ASSERT_GE(summary.size(), 4);
        EXPECT_EQ(summary[2], (ShownRow{QStringLiteral("结束时间"), QString()}));
        EXPECT_EQ(summary[3], (ShownRow{QStringLiteral("测试地址"), c.address}));
        // Searched for rather than indexed, since its place depends on how many radio rows come
        // before it.
        EXPECT_TRUE(summary.contains(ShownRow{QStringLiteral("外网IP"), QString()}));
        // Covers the summary and the target section, so a row added later is checked as well.
        for (int section = 0; section < table->numberOfSections(); ++section) {
            for (const ShownRow& row : rowsOf(table, section))
                EXPECT_FALSE(row.value.contains(QStringLiteral("(null)"))) << row.label.toStdString() << ": "
                                                                           << row.value.toStdString();
        }
        const ShownRows target = rowsOf(table, 1);
        EXPECT_EQ(target[2], (ShownRow{QStringLiteral("目标地址IP"), QString()}));
        // The unit stays when the delay is missing, so the value is " ms" and not empty.
        EXPECT_EQ(target[3], (ShownRow{QStringLiteral("DNS解析时延"), QStringLiteral(" ms")}));
        // True for the first case alone: the second has no STREET key and the third has an
        // address. One picture is enough.
        if (c.address.isEmpty() && c.place.contains(QStringLiteral("STREET")))
            saveScreenshotWhenAsked(&shown.window, QStringLiteral("report-detail-absent-values.png"));

        // The tap's alert repeats the row as shown.
        EXPECT_TRUE(plenvix::test::clickRow(table, {0, 3}));
        // topAlert is dereferenced next, so the test stops here if no alert comes.
        ASSERT_TRUE(waitFor([] { return AlertView::topAlert() != nullptr; }));
        EXPECT_EQ(AlertView::topAlert()->title(), QStringLiteral("测试地址"));
        EXPECT_EQ(AlertView::topAlert()->message(), c.address);
        EXPECT_TRUE(plenvix::test::clickAlertButton(AlertView::topAlert(), 0));
        // Alerts are looked up for the whole process, so one left open would be taken for the next
        // round's alert.
        ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().isEmpty(); }));
    }
}

// The same position row is tapped twice: without a registered map it must fall back to the alert,
// and with one it must push the map instead.
TEST_F(ReportDetail, ATapShowsTheRowInAnAlertOrOpensThePositionMap)
{
    const int run = addRun(4, 9, "网页", "2026-05-05 10:00:00");
    addTarget(4, 9, {{"DesName", "新浪"}, {"Dest", "http://www.sina.com.cn"}});
    // A snapshot without cell values, so the position row follows the five fixed rows directly and
    // has index 5.
    const int snapshot = addSnapshot({{"longitude", "114.05786"}, {"latitude", "22.54313"}, {"OUTERIP", "203.0.113.7"}});
    addResult(4, run, 9, "新浪", {{"PAGEDELAY", "320"}, {"netType", "WIFI"}}, snapshot);

    // The window's root comes from a storyboard of the test's own, first
    // without a position map and then with one.
    Storyboard& board = Storyboard::storyboardWithName(QStringLiteral("ReportDetailTest"));
    // Drops whatever an earlier use registered under this name, so the position map is sure to be
    // absent for the first taps.
    board.clear();
    // The factory captures the local run by reference, which is why the board is cleared again at
    // the end of the test.
    board.registerViewController(QStringLiteral("root"), [&] {
        return std::make_shared<NavigationController>(detailOf(4, run));
    });
    // Records what the controller passes to the centring callback.
    struct Centre {
        ViewController* map = nullptr;
        double latitude = 0;
        double longitude = 0;
    } centre;
    // The callback takes latitude before longitude, the opposite of the order in the row's text.
    NQReportDetailViewController::setPositionMapCentring([&](ViewController* map, double lat, double lon) {
        centre = {map, lat, lon};
    });

    Window window;
    window.setRootViewController(board.instantiateViewControllerWithIdentifier(QStringLiteral("root")));
    window.makeKeyAndVisible();
    auto* navigation = qobject_cast<NavigationController*>(window.rootViewController());
    ASSERT_TRUE(navigation);
    auto* detail = dynamic_cast<NQReportDetailViewController*>(navigation->topViewController());
    ASSERT_TRUE(detail);
    // The taps need the table on screen, so the test waits for the detail to appear first.
    ASSERT_TRUE(waitFor([&] { return detail->isAppeared(); }));
    TableView* table = detail->tableView();

    struct Tap {
        IndexPath row;
        const char* title;
        const char* message;
    };
    // Rows from both sections. The upload row reads "否" because the result above gave no flag and
    // addResult stored 0.
    const QList<Tap> taps = {
        {{0, 0}, "名称", "网页"},
        {{0, 4}, "网络类型", "WIFI"},
        {{0, 5}, "经度/纬度", "114.05786/22.54313"}, // no position map in this storyboard yet
        {{1, 8}, "页面打开时延", "320 ms"},
        {{1, 12}, "报告上传", "否"},
    };
    for (const Tap& tap : taps) {
        SCOPED_TRACE(tap.title);
        EXPECT_TRUE(plenvix::test::clickRow(table, tap.row));
        // Read without waiting: the alert must be there as soon as the click returns, and there
        // must be just one.
        ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
        AlertView* alert = AlertView::topAlert();
        EXPECT_EQ(alert->title(), QString::fromUtf8(tap.title));
        EXPECT_EQ(alert->message(), QString::fromUtf8(tap.message));
        EXPECT_EQ(alert->buttonTitles(), QStringList{"确定"});
        // The alert has no delegate, so answering it closes it and triggers nothing in the
        // controller.
        EXPECT_EQ(alert->tag(), 1);
        EXPECT_EQ(alert->delegate(), nullptr);
        EXPECT_TRUE(plenvix::test::clickAlertButton(alert, 0));
        ASSERT_TRUE(waitFor([] { return AlertView::visibleAlerts().isEmpty(); }));
        // An alert tap must not push a screen as well, the position row included.
        EXPECT_EQ(navigation->viewControllers().size(), 1);
    }

    // With the position map: the row pushes it, centred on the stored place.
    board.registerViewController(NQReportDetailViewController::PositionMapIdentifier,
                                 [] { return std::make_shared<ViewController>(); });
    // The same row as in the third tap; the difference is the identifier registered just above.
    EXPECT_TRUE(plenvix::test::clickRow(table, {0, 5}));
    // Waits for the end of the push as well, so the checks see a settled top screen.
    ASSERT_TRUE(waitFor([&] { return navigation->viewControllers().size() == 2 && !navigation->isInTransition(); }));
    EXPECT_TRUE(AlertView::visibleAlerts().isEmpty());
    EXPECT_EQ(navigation->topViewController()->storyboardIdentifier(), NQReportDetailViewController::PositionMapIdentifier);
    // The controller that was centred must be the very one shown, not another instance of the map.
    EXPECT_EQ(centre.map, navigation->topViewController());
    // The two values are far apart, so swapping latitude and longitude on the way would fail here.
    EXPECT_DOUBLE_EQ(centre.latitude, 22.54313);
    EXPECT_DOUBLE_EQ(centre.longitude, 114.05786);

    // The callback writes to the local centre, so it has to be removed before the test returns.
    NQReportDetailViewController::setPositionMapCentring(nullptr);
    board.clear();
}
