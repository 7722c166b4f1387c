// Which target rows a task runs: the four run modes of every task class over
// small configuration tables, the probe each row gets, the speed-test task's
// one row per name, the diagnosis plan's in-memory rows, and the runs that
// find no item.
#include "TaskTestSupport.h"

#include "config/NQDnsConfig.h"
#include "config/NQFtpConfig.h"
#include "config/NQHttpConfig.h"
#include "config/NQHttpRateConfig.h"
#include "config/NQMediaConfig.h"
#include "config/NQPingConfig.h"
#include "config/NQSpeedTestConfig.h"
#include "config/NQTraceRouteConfig.h"
#include "engine/NQSessionClass.h"
#include "engine/NQSessionManager.h"
#include "tasks/NQTaskHttpDownloadAndUploadRate.h"

#include <gtest/gtest.h>

using namespace taskstest;

namespace {

using RowSelection = TasksDb;

struct ModeCase {
    Mode mode;
    QStringList expected;
};

void expectModes(int code, const QList<ModeCase>& cases)
{
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << code << ", " << modeName(c.mode));
        auto task = loaded(code, c.mode);
        ASSERT_TRUE(task);
        EXPECT_EQ(desNames(*task), c.expected);
        EXPECT_EQ(task->hasSession(), !c.expected.isEmpty());
    }
}

// The probe class that the task makes for each of its rows.
QStringList probesOf(NQTaskBaseClass& task)
{
    QStringList names;
    for (const NQConfigRow& row : task.sessionArray()) {
        task.sessionManager()->setConfig(row);
        task.initSession();
        const auto& probe = task.sessionManager()->sessionClass();
        names << (probe ? QString::fromLatin1(probe->metaObject()->className()) : QStringLiteral("none"));
        task.sessionManager()->setSessionClass(nullptr);
    }
    return names;
}

// A table for the targets picked one by one: a silent item, a one-key item,
// a selected item (whose name holds a quote) and a customer item.
template <class Config>
void storePickedTargets()
{
    storeRows<Config>({
        {.id = 5, .name = "Silent", .desName = "S1", .isSilence = 1},
        {.id = 5, .name = "Silent", .desName = "S2", .isSilence = 1},
        {.id = 6, .name = "Key", .desName = "K1", .customerSelected = 1, .oneClickTest = 1},
        {.id = 6, .name = "Key", .desName = "K2", .customerSelected = 0, .oneClickTest = 1},
        {.id = 7, .name = "Tom's item", .desName = "A", .isSelect = 1, .customerSelected = 1},
        {.id = 7, .name = "Tom's item", .desName = "B's", .isSelect = 1, .customerSelected = 0},
        {.id = 7, .name = "Tom's item", .desName = "C'", .isSelect = 1, .customerSelected = 1},
        {.id = 9, .name = "Mine", .desName = "U1", .isCustomer = 1, .customerSelected = 1},
        {.id = 9, .name = "Mine", .desName = "U2", .isCustomer = 1, .customerSelected = 0},
    });
}

} // namespace

// Ping, DNS and traceroute: chosen targets of the selected or one-key item,
// every row of the first chosen customer item, every row of the silent item.
TEST_F(RowSelection, PickedTargetsOfPingDnsAndTraceroute)
{
    storePickedTargets<NQPingConfig>();
    storePickedTargets<NQDnsConfig>();
    storePickedTargets<NQTraceRouteConfig>();
    const QList<ModeCase> cases{
        {Mode::Silent, {"S1", "S2"}},
        {Mode::OneKey, {"K1"}},
        {Mode::Customer, {"U1", "U2"}},
        {Mode::Selected, {"A", "C'"}},
    };
    for (int code : {NQTaskType::Ping, NQTaskType::Dns, NQTaskType::TraceRoute})
        expectModes(code, cases);

    // The quoted names come back whole, and each row has its probe.
    auto ping = loaded(NQTaskType::Ping, Mode::Selected);
    EXPECT_EQ(ping->sessionArray().first()->Name(), "Tom's item");
    EXPECT_EQ(probesOf(*ping), (QStringList{"NQSessionPing", "NQSessionPing"}));
    auto dns = loaded(NQTaskType::Dns, Mode::Selected);
    EXPECT_EQ(probesOf(*dns), (QStringList{"NQSessionDns", "NQSessionDns"}));
    auto trace = loaded(NQTaskType::TraceRoute, Mode::Selected);
    EXPECT_EQ(probesOf(*trace), (QStringList{"NQSessionTraceRoute", "NQSessionTraceRoute"}));

    // The rows are records of the type's configuration class.
    EXPECT_TRUE(std::dynamic_pointer_cast<NQDnsConfig>(dns->sessionArray().first()));
    EXPECT_TRUE(std::dynamic_pointer_cast<NQTraceRouteConfig>(trace->sessionArray().first()));
}

// HTTP page and video: one-key runs take the script's one-key targets; a
// customer run is a selected run.
TEST_F(RowSelection, PagesAndVideoTakeOneKeyOrChosenTargets)
{
    const QList<Row> rows{
        {.id = 5, .name = "Silent", .desName = "S1", .isSilence = 1},
        {.id = 5, .name = "Silent", .desName = "S2", .isSilence = 1},
        {.id = 6, .name = "Key", .desName = "K1", .customerSelected = 0, .oneClickTest = 1, .oneClickSelected = 1},
        {.id = 6, .name = "Key", .desName = "K2", .customerSelected = 1, .oneClickTest = 1, .oneClickSelected = 0},
        {.id = 7, .name = "Tom's pages", .desName = "A", .isSelect = 1, .customerSelected = 1},
        {.id = 7, .name = "Tom's pages", .desName = "B", .isSelect = 1, .customerSelected = 0},
        {.id = 7, .name = "Tom's pages", .desName = "C", .isSelect = 1, .customerSelected = 1},
        {.id = 9, .name = "Mine", .desName = "U1", .isCustomer = 1, .customerSelected = 1},
    };
    storeRows<NQHttpConfig>(rows);
    storeRows<NQMediaConfig>(rows);
    const QList<ModeCase> cases{
        {Mode::Silent, {"S1", "S2"}},
        {Mode::OneKey, {"K1"}},
        {Mode::Customer, {"A", "C"}},
        {Mode::Selected, {"A", "C"}},
    };
    expectModes(NQTaskType::Http, cases);
    expectModes(NQTaskType::Media, cases);

    auto http = loaded(NQTaskType::Http, Mode::Selected);
    EXPECT_EQ(probesOf(*http), (QStringList{"NQSessionHttpCurl", "NQSessionHttpCurl"}));
}

TEST_F(RowSelection, OneKeyItemWithoutOneKeyTargetsHasNoRows)
{
    storeRows<NQHttpConfig>({
        {.id = 6, .name = "Key", .desName = "K1", .customerSelected = 1, .oneClickTest = 1, .oneClickSelected = 0},
        {.id = 6, .name = "Key", .desName = "K2", .customerSelected = 1, .oneClickTest = 1, .oneClickSelected = 0},
    });
    expectModes(NQTaskType::Http, {{Mode::OneKey, {}}});
}

// HTTP rate: the direction picks the item; every row of the item runs, each
// with the probe of its own direction (the upload task always uploads).
TEST_F(RowSelection, RateItemsByDirectionAndProbesByRow)
{
    storeRows<NQHttpRateConfig>({
        {.id = 5, .name = "Silent", .desName = "S1", .transMode = "1", .isSilence = 1},
        {.id = 5, .name = "Silent", .desName = "S2", .transMode = "2", .isSilence = 1},
        {.id = 6, .name = "Key down", .desName = "K1", .transMode = "1", .oneClickTest = 1},
        {.id = 8, .name = "Key up", .desName = "KU1", .transMode = "2", .oneClickTest = 1},
        {.id = 8, .name = "Key up", .desName = "KU2", .transMode = "2", .oneClickTest = 1},
        {.id = 10, .name = "Up", .desName = "D", .transMode = "2", .isSelect = 1},
        {.id = 7, .name = "Down", .desName = "A", .transMode = "1", .isSelect = 1},
        {.id = 7, .name = "Down", .desName = "B", .transMode = "2", .isSelect = 1},
    });
    expectModes(NQTaskType::HttpRate, {
        {Mode::Silent, {"S1", "S2"}},
        {Mode::OneKey, {"K1"}},
        {Mode::Customer, {"A", "B"}},
        {Mode::Selected, {"A", "B"}},
    });
    expectModes(NQTaskType::HttpUploadRate, {
        {Mode::Silent, {"S1", "S2"}},
        {Mode::OneKey, {"KU1", "KU2"}},
        {Mode::Customer, {"D"}},
        {Mode::Selected, {"D"}},
    });

    auto down = loaded(NQTaskType::HttpRate, Mode::Selected);
    EXPECT_EQ(probesOf(*down), (QStringList{"NQSessionHttpRate", "NQSessionHttpUploadRate"}));
    auto silentUp = loaded(NQTaskType::HttpUploadRate, Mode::Silent);
    EXPECT_EQ(probesOf(*silentUp), (QStringList{"NQSessionHttpUploadRate", "NQSessionHttpUploadRate"}));

    // The combined task (no code makes it) picks a download item.
    auto both = std::shared_ptr<NQTaskBaseClass>(NQTaskBaseClass::create<NQTaskHttpDownloadAndUploadRate>());
    both->loadSessionConfig();
    EXPECT_EQ(desNames(*both), (QStringList{"A", "B"}));
    EXPECT_EQ(probesOf(*both), (QStringList{"NQSessionHttpRate", "NQSessionHttpUploadRate"}));
}

// FTP: an item of both directions runs a download and an upload; the
// one-direction tasks pick their item by direction.
TEST_F(RowSelection, FtpMixedItemAndOneDirectionTasks)
{
    storeRows<NQFtpConfig>({
        {.id = 5, .name = "Silent", .desName = "S1", .transMode = "1", .isSilence = 1},
        {.id = 5, .name = "Silent", .desName = "S2", .transMode = "2", .isSilence = 1},
        {.id = 6, .name = "Key", .desName = "K1", .transMode = "1", .oneClickTest = 1},
        {.id = 6, .name = "Key", .desName = "K2", .transMode = "2", .oneClickTest = 1},
        {.id = 7, .name = "Mixed", .desName = "M1", .transMode = "1", .isSelect = 1},
        {.id = 7, .name = "Mixed", .desName = "M2", .transMode = "2", .isSelect = 1},
        {.id = 11, .name = "Up", .desName = "UP1", .transMode = "2", .isSelect = 1},
    });
    expectModes(NQTaskType::Ftp, {
        {Mode::Silent, {"S1", "S2"}},
        {Mode::OneKey, {"K1", "K2"}},
        {Mode::Customer, {"M1", "M2"}},
        {Mode::Selected, {"M1", "M2"}},
    });
    // The download task's one-key item must also be selected: none is.
    expectModes(NQTaskType::FtpDownload, {
        {Mode::Silent, {"S1", "S2"}},
        {Mode::OneKey, {}},
        {Mode::Selected, {"M1", "M2"}},
    });
    expectModes(NQTaskType::FtpUpload, {
        {Mode::Silent, {"S1", "S2"}},
        {Mode::OneKey, {"K1", "K2"}},
        {Mode::Selected, {"M1", "M2"}},
    });

    auto mixed = loaded(NQTaskType::Ftp, Mode::Selected);
    EXPECT_EQ(probesOf(*mixed), (QStringList{"NQSessionFtpDownload", "NQSessionFtpUpload"}));
    auto upload = loaded(NQTaskType::FtpUpload, Mode::Selected);
    EXPECT_EQ(probesOf(*upload), (QStringList{"NQSessionFtpDownload", "NQSessionFtpUpload"}));
}

// A run whose item query finds nothing has no rows, even where rows of an
// item with `ID` 0 exist.
TEST_F(RowSelection, NoItemMeansNoRows)
{
    storeRows<NQPingConfig>({
        {.id = 0, .name = "Zero", .desName = "Z1", .customerSelected = 1},
        {.id = 0, .name = "Zero", .desName = "Z2", .customerSelected = 1},
    });
    storeRows<NQFtpConfig>({{.id = 0, .name = "Zero", .desName = "Z1", .transMode = "1"}});
    for (Mode mode : {Mode::Silent, Mode::OneKey, Mode::Customer, Mode::Selected}) {
        expectModes(NQTaskType::Ping, {{mode, {}}});
        expectModes(NQTaskType::Ftp, {{mode, {}}});
        expectModes(NQTaskType::HttpRate, {{mode, {}}});
    }
}

// The speed-test task: one row per distinct name of the script's rows, none
// in a silent run, and hasSession never set.
TEST_F(RowSelection, SpeedTestOneRowPerNameAndNeverHasSessions)
{
    storeRows<NQSpeedTestConfig>({
        {.id = 1, .name = "N1", .desName = "a"},
        {.id = 1, .name = "N1", .desName = "b"},
        {.id = 2, .name = "N2's", .desName = "c"},
        {.id = 3, .name = "N3", .desName = "d", .isCustomer = 1},
        {.id = 4, .name = "N4", .desName = "e", .isSilence = 1},
    });
    auto task = loaded(NQTaskType::SpeedTest, Mode::Selected);
    QStringList names;
    for (const NQConfigRow& row : task->sessionArray())
        names << row->Name();
    names.sort();
    EXPECT_EQ(names, (QStringList{"N1", "N2's"}));
    EXPECT_FALSE(task->hasSession());
    EXPECT_EQ(probesOf(*task), (QStringList{"NQSessionSpeedTest", "NQSessionSpeedTest"}));

    auto silent = loaded(NQTaskType::SpeedTest, Mode::Silent);
    EXPECT_TRUE(silent->sessionArray().isEmpty());
}

// A silent customer run (the diagnosis plan) runs the one row the plan
// object offers by name; a row of another table or none gives no rows.
TEST_F(RowSelection, DiagnosisRunsThePlanObjectsRow)
{
    storePickedTargets<NQPingConfig>();
    auto pingRow = std::make_shared<NQPingConfig>();
    pingRow->setDesName(QStringLiteral("diag's target"));
    auto dnsRow = std::make_shared<NQDnsConfig>();
    dnsRow->setDesName(QStringLiteral("diag dns"));

    QObject plan;
    plan.setProperty("pingConfig", QVariant::fromValue(NQConfigRow(pingRow)));
    plan.setProperty("dnsConfig", QVariant::fromValue(NQConfigRow(dnsRow)));
    plan.setProperty("tracerouteConfig", QVariant::fromValue(NQConfigRow(pingRow))); // wrong class

    struct Case {
        int code;
        QStringList expected;
    };
    for (const Case& c : {Case{NQTaskType::Ping, {"diag's target"}}, Case{NQTaskType::Dns, {"diag dns"}},
                          Case{NQTaskType::TraceRoute, {}}}) {
        SCOPED_TRACE(c.code);
        auto task = makeTaskForCode(c.code);
        task->setIsSilence(1);
        task->setIsCustomerConfig(true);
        task->setPlanObject(&plan);
        task->loadSessionConfig();
        EXPECT_EQ(desNames(*task), c.expected);
        EXPECT_EQ(task->hasSession(), !c.expected.isEmpty());
    }
    auto ping = makeTaskForCode(NQTaskType::Ping);
    ping->setIsSilence(1);
    ping->setIsCustomerConfig(true);
    ping->setPlanObject(&plan);
    ping->loadSessionConfig();
    EXPECT_EQ(ping->sessionArray().first(), NQConfigRow(pingRow)) << "the plan's own row, not a copy";

    // Without a plan object there is nothing to run.
    auto orphan = makeTaskForCode(NQTaskType::Ping);
    orphan->setIsSilence(1);
    orphan->setIsCustomerConfig(true);
    orphan->loadSessionConfig();
    EXPECT_FALSE(orphan->hasSession());
}
