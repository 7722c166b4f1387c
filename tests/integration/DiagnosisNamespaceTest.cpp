// The diagnosis runner for real inside a test namespace: ping, DNS (to the
// DNS stand-in that the namespace's resolver configuration names) and
// traceroute against 127.0.0.1, run one after another without screens; the
// three titled result lists after the screen's own summary, the silent
// task rows, the screen's serial on every result row, the owner's events,
// a second diagnosis appending after the first, and the result screen
// getting the very list.
#include "../plans/PlanTestSupport.h"
#include "NamespacePeers.h"
#include "PeerNamespaceSetUp.h"

#include "QtGTestPrinters.h"

#include "plans/NQAnalyzerPlan.h"

#include <gtest/gtest.h>

using namespace plantest;
using namespace plenvix::test;

namespace {

class DiagnosisNamespace : public PlanFixture {
protected:
    void SetUp() override
    {
        PlanFixture::SetUp();
        openPeerNamespace(ns, QStringLiteral("diag"),
                          {.nameServers = {QStringLiteral("127.0.0.1")}, .dns = QStringList{QStringLiteral("--delay-ms"), QStringLiteral("5")}});
    }
    void TearDown() override
    {
        ns.reset();
        PlanFixture::TearDown();
    }
    QList<QVariantMap> rows(const QString& table)
    {
        return db().queryArray(QStringLiteral("select * from %1 order by _id").arg(table));
    }
    void diagnose(NQAnalyzerPlan& plan, int wsno)
    {
        log.lines.clear();
        plan.clearAllTask();
        plan.addTaskWithParaWsno(wsno, QStringLiteral("http://127.0.0.1/index.html"), QStringLiteral("门户"));
        plan.setDelegate(owner.get());
        plan.runPlan();
        ASSERT_TRUE(waitFor([&] { return log.has("owner:diagnosisFinish"); }, 90000)) << log.lines.join(' ').toStdString();
    }

    std::unique_ptr<PeerNamespace> ns;
};

} // namespace

TEST_F(DiagnosisNamespace, ThreeTitledListsSilentTaskRowsAndTheSerialOnEveryResult)
{
    std::shared_ptr<NQAnalyzerPlan> plan = NQAnalyzerPlan::sharedInstanceInit();
    plan->analyzerResultArray()->append(QStringList {"HTTP测试结果", "页面打开时延 9000ms"});
    ASSERT_NO_FATAL_FAILURE(diagnose(*plan, 77));

    EXPECT_EQ(log.starting("owner:"), (QStringList {"owner:diagnosisStart:3", "owner:diagnosisStart:5",
                                                    "owner:diagnosisStart:11", "owner:diagnosisFinish"}));
    const QList<QStringList> sections = *plan->analyzerResultArray();
    ASSERT_EQ(sections.size(), 4);
    EXPECT_EQ(sections[0].first(), "HTTP测试结果");
    EXPECT_EQ(sections[1].first(), "Ping测试诊断");
    EXPECT_EQ(sections[2].first(), "DNS测试诊断");
    EXPECT_EQ(sections[3].first(), "路由路径测试诊断");
    for (int i : {1, 2, 3})
        EXPECT_GT(sections[i].size(), 1) << sections[i].join('|').toStdString();
    EXPECT_EQ(ns->queriedNames().value(0), "127.0.0.1");

    const QList<QVariantMap> tasks = rows(QStringLiteral("Task_Manager"));
    ASSERT_EQ(tasks.size(), 3);
    QList<int> types;
    for (const QVariantMap& t : tasks) {
        types << t.value("taskType").toInt();
        EXPECT_EQ(t.value("isSilence").toInt(), 1);
        EXPECT_FALSE(t.value("endTime").toString().isEmpty());
    }
    EXPECT_EQ(types, (QList<int> {3, 5, 11}));
    for (const char* table : {"Report_Ping", "Report_DNS", "Report_TraceRoute"}) {
        const QList<QVariantMap> results = rows(QString::fromLatin1(table));
        ASSERT_FALSE(results.isEmpty()) << table;
        for (const QVariantMap& r : results) {
            EXPECT_EQ(r.value("wsno").toInt(), 77) << table;
            EXPECT_EQ(r.value("isSilence").toInt(), 1) << table;
        }
    }
    // The in-memory rows are never stored as configuration.
    EXPECT_EQ(db().rowCount(QStringLiteral("select count(*) from Ping_Config")), 0);
    const QList<QVariantMap> planRows = rows(QStringLiteral("plan_config"));
    ASSERT_EQ(planRows.size(), 1);
    EXPECT_EQ(planRows[0].value("planState").toInt(), 2);

    // A second diagnosis on the same runner appends after the first.
    plan->analyzerResultArray()->append(QStringList {"视频测试结果"});
    ASSERT_NO_FATAL_FAILURE(diagnose(*plan, 78));
    const QList<QStringList> after = *plan->analyzerResultArray();
    ASSERT_EQ(after.size(), 8);
    EXPECT_EQ(after.mid(0, 4), sections);
    EXPECT_EQ(after[4].first(), "视频测试结果");
    EXPECT_EQ(after[7].first(), "路由路径测试诊断");
    EXPECT_EQ(rows(QStringLiteral("plan_config")).size(), 1);

    // The result screen gets the very list.
    ASSERT_TRUE(plan->showAnalyzerView(nav.get()));
    ASSERT_TRUE(waitFor([&] { return nav->viewControllers().size() == 2; }, 5000));
    auto* result = dynamic_cast<StandInResultScreen*>(nav->topViewController());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->sections, plan->analyzerResultArray());
}
