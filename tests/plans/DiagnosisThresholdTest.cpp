// The diagnosis runner's threshold question and its shared instance: the
// limit of each code per network generation from the first row of its
// threshold table, the codes without a table, an empty table, and the
// shared runner with its collected lists.
#include "FreshDatabase.h"
#include "NetworkManagerMock.h"
#include "RadioGeneration.h"

#include "config/NQConfigAssistantHttp.h"
#include "config/NQConfigAssistantHttpRate.h"
#include "config/NQConfigAssistantMedia.h"
#include "config/NQConfigTable.h"
#include "plans/NQAnalyzerPlan.h"

#include <gtest/gtest.h>

using namespace plantest;

namespace {

// Fixture for the choice by generation alone: with Wi-Fi ruled out, the limit depends only on the
// stored row and on the generation set in `radio`.
class DiagnosisThreshold : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        // No system bus: not on any Wi-Fi, so never on an operator hotspot.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/plenvix-no-bus");
    }
    void TearDown() override
    {
        // The variable belongs to the whole process, so without this it would outlast the test and
        // reach the ones that run after it.
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        FreshDatabase::TearDown();
    }

    // Commits one row through a new object, so the order of the calls is the order of the rows.
    // Table can be any class with these setters and a commit().
    template <class Table>
    void storeLimits(int opercode, int v3g, int v4g, int wifi)
    {
        Table t;
        t.setOpercode(opercode);
        t.setValue3g(v3g);
        t.setValue4g(v4g);
        t.setValueWifi(wifi);
        t.commit();
    }

    // Tests set the generation through its port, which also counts in `parses` how often the radio
    // state was refreshed.
    InstalledGeneration radio;
};

} // namespace

TEST_F(DiagnosisThreshold, LimitPerCodeAndGenerationFromTheFirstRow)
{
    // The first row counts, whatever the operator; the second is never read.
    storeLimits<NQConfigAssistantHttp>(0, 6, 4, 3);
    // Ten times the first row, so reading the wrong row shows at once: code 4 on 3G would give
    // 60000 instead of 6000.
    storeLimits<NQConfigAssistantHttp>(1, 60, 40, 30);
    storeLimits<NQConfigAssistantHttpRate>(0, 500, 2000, 1000);
    storeLimits<NQConfigAssistantMedia>(0, 300, 800, 600);

    struct Case {
        int code;
        // A null pointer becomes a null QString below, while "" becomes an empty one; both must
        // lead to the Wi-Fi value.
        const char* generation; // nullptr: no value
        int limit;
    };
    // Limits are the stored values times 1000: code 4 on 3G reads 6 and gives 6000. Any generation
    // here other than 3G or 4G takes the Wi-Fi column, so 2G gives 3 * 1000. Codes without a table
    // give 10000 whatever the generation.
    const Case cases[] = {
        {4, "3G", 6000},   {4, "4G", 4000},   {4, "2G", 3000},   {4, "", 3000},    {4, nullptr, 3000},
        {8, "3G", 500000}, {8, "4G", 2000000}, {8, "2G", 1000000},
        {10, "3G", 300000}, {10, "4G", 800000}, {10, nullptr, 600000},
        {3, "4G", 10000},  {5, "4G", 10000},  {11, "3G", 10000}, {0, "3G", 10000}, {-7, "4G", 10000},
    };
    // One runner serves all the cases, so getLimt must look at the generation on each call and not
    // keep an earlier answer.
    std::shared_ptr<NQAnalyzerPlan> plan = NQAnalyzerPlan::sharedInstance();
    for (const Case& c : cases) {
        radio.port->generation = c.generation ? QString::fromLatin1(c.generation) : QString();
        EXPECT_EQ(plan->getLimt(c.code), c.limit) << "code " << c.code << " generation "
                                                  << (c.generation ? c.generation : "none");
    }
    EXPECT_GT(radio.port->parses, 0); // the radio state is refreshed before reading
}

TEST_F(DiagnosisThreshold, NoThresholdRowGivesZeroAndHugeValuesSaturate)
{
    radio.port->generation = QStringLiteral("4G");
    std::shared_ptr<NQAnalyzerPlan> plan = NQAnalyzerPlan::sharedInstance();
    // An empty table gives 0, which differs from the 10000 of a code that has no table at all.
    EXPECT_EQ(plan->getLimt(4), 0);
    EXPECT_EQ(plan->getLimt(8), 0);
    EXPECT_EQ(plan->getLimt(10), 0);
    // 5000000 * 1000 is 5000000000, more than a 32-bit int holds, so the result must stop at the
    // maximum instead of wrapping. The same runner answered 0 just before, so the new row has to
    // be read afresh.
    storeLimits<NQConfigAssistantHttpRate>(0, 0, 5000000, 0);
    EXPECT_EQ(plan->getLimt(8), std::numeric_limits<int>::max());
}

TEST_F(DiagnosisThreshold, SharedRunnerIsOneUntilReplaced)
{
    std::shared_ptr<NQAnalyzerPlan> a = NQAnalyzerPlan::sharedInstance();
    EXPECT_EQ(NQAnalyzerPlan::sharedInstance(), a);
    EXPECT_TRUE(a->isAutoBack());
    EXPECT_FALSE(a->isCustomerConfig());
    // Appends through the returned pointer; the later size of 1 shows that this is the runner's
    // own list and not a copy.
    a->analyzerResultArray()->append(QStringList {"summary", "line"});
    // The first argument is the wsno that the rows carry, not a task code; the call itself queues
    // tasks 3, 5 and 11.
    a->addTaskWithParaWsno(12, QStringLiteral("http://example.invalid/x"), QStringLiteral("门户"));
    EXPECT_EQ(a->taskArray(), (QStringList {"3", "5", "11"}));
    EXPECT_TRUE(a->isCustomerConfig());
    a->clearAllTask();
    EXPECT_TRUE(a->taskArray().isEmpty());
    EXPECT_FALSE(a->isCustomerConfig());
    EXPECT_EQ(a->analyzerResultArray()->size(), 1); // kept by clearAllTask

    // Replaces the shared runner with a new one, while `a` keeps its old object alive.
    std::shared_ptr<NQAnalyzerPlan> b = NQAnalyzerPlan::sharedInstanceInit();
    EXPECT_NE(a, b);
    EXPECT_EQ(NQAnalyzerPlan::sharedInstance(), b);
    EXPECT_TRUE(b->analyzerResultArray()->isEmpty());
    EXPECT_EQ(a->analyzerResultArray()->size(), 1); // a holder keeps the old one
}

TEST_F(DiagnosisThreshold, InMemoryRowsCarryTheTargetAndAreReadableByName)
{
    std::shared_ptr<NQAnalyzerPlan> plan = NQAnalyzerPlan::sharedInstanceInit();
    plan->addTaskWithParaWsno(34, QStringLiteral("http://www.example.invalid/a"), QStringLiteral("门户"));
    // A property that is missing or of another type yields an empty row, which the ASSERT_TRUE
    // below catches before it is dereferenced.
    const auto rowOf = [&](const char* key) { return plan->property(key).value<NQConfigRow>(); };
    for (const char* key : {"pingConfig", "dnsConfig", "tracerouteConfig"}) {
        const NQConfigRow row = rowOf(key);
        ASSERT_TRUE(row) << key;
        EXPECT_EQ(row->Name(), QStringLiteral("门户")) << key;
        EXPECT_EQ(row->DesName(), QStringLiteral("门户")) << key;
        // The target stays the full URL in all three rows, not cut down to its host, even for
        // ping.
        EXPECT_EQ(row->ownText(QStringLiteral("Dest")), "http://www.example.invalid/a") << key;
        EXPECT_EQ(row->Count(), 1);
        EXPECT_EQ(row->Timeout(), 3);
        EXPECT_EQ(row->isSilence(), 1);
        EXPECT_EQ(row->isCustomer(), 0);
        EXPECT_EQ(row->OneClickTest(), 0);
        EXPECT_EQ(row->wsno(), 34);
    }
    EXPECT_EQ(rowOf("pingConfig")->ownText(QStringLiteral("PackageSize")), "64");
    EXPECT_EQ(rowOf("pingConfig")->ownText(QStringLiteral("Loop")), "5");
    EXPECT_EQ(rowOf("tracerouteConfig")->ownText(QStringLiteral("TTL")), "30");
    // No task has been run yet, only added.
    EXPECT_EQ(plan->property("runningTaskType").toInt(), -1);
    // Nothing is stored as configuration.
    EXPECT_EQ(db().rowCount(QStringLiteral("select count(*) from Ping_Config")), 0);
    EXPECT_EQ(db().rowCount(QStringLiteral("select count(*) from Dns_Config")), 0);
}

namespace {

// The Wi-Fi side of the choice, with a NetworkManager stand-in on a private bus.
class DiagnosisThresholdOnWiFi : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        QString why;
        // The skip leaves SetUp before any row is stored, but TearDown still runs, so stop() is
        // also called after a failed start.
        if (!nm.start(&why))
            GTEST_SKIP() << why.toStdString();
        // Three different values, so the limit returned tells which column was read.
        NQConfigAssistantHttpRate t;
        t.setOpercode(0);
        t.setDn_3g(500);
        t.setDn_4g(2000);
        t.setDn_wifi(1000);
        t.commit();
        radio.port->generation = QStringLiteral("4G");
    }
    void TearDown() override
    {
        nm.stop();
        FreshDatabase::TearDown();
    }
    plenvix::test::NetworkManagerMock nm;
    InstalledGeneration radio;
};

} // namespace

TEST_F(DiagnosisThresholdOnWiFi, OperatorHotspotUsesTheWiFiLimitEvenOn4G)
{
    QString error;
    ASSERT_TRUE(nm.joinWiFi(QStringLiteral("CMCC"), QStringLiteral("AA:BB:CC:DD:EE:02"), &error)) << error.toStdString();
    // 1000 * 1000 from the Wi-Fi column; the 4G column would give 2000000.
    EXPECT_EQ(NQAnalyzerPlan::sharedInstance()->getLimt(8), 1000000);
}

TEST_F(DiagnosisThresholdOnWiFi, PrivateWiFiUsesTheGenerationsLimit)
{
    QString error;
    ASSERT_TRUE(nm.joinWiFi(QStringLiteral("家里的网"), QStringLiteral("AA:BB:CC:DD:EE:03"), &error)) << error.toStdString();
    // Same row and same 4G radio as in the hotspot test; only the joined network differs, and the
    // limit becomes 2000 * 1000.
    EXPECT_EQ(NQAnalyzerPlan::sharedInstance()->getLimt(8), 2000000);
}
