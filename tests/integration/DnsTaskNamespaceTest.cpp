// The DNS task end to end inside a test namespace whose name server is the
// DNS stand-in: the task record of code 5, the chosen targets of the
// selected item, one session per target, every result row carrying the
// run's task id and its session's id.
#include "CountingSnapshots.h"
#include "FreshDatabase.h"
#include "NamespacePeers.h"
#include "PeerNamespaceSetUp.h"
#include "WaitFor.h"

#include "config/NQDnsConfig.h"
#include "engine/NQSessionManager.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskClassDelegate.h"
#include "engine/NQTaskManager.h"
#include "tasks/NQTaskClasses.h"

#include <gtest/gtest.h>

using namespace plenvix::test;

namespace {

// Each callback appends one word and ignores its map, so a single list comparison checks both the
// order and the number of the events.
struct Milestones : NQTaskClassDelegate {
    QStringList names;
    void onTaskStart(const QVariantMap&) override { names << "start"; }
    void onTaskSessionFinish(const QVariantMap&) override { names << "session"; }
    void onTaskFinish(const QVariantMap&) override { names << "finish"; }
    void onTaskCancel(const QVariantMap&) override { names << "cancel"; }
};

class DnsTaskNamespace : public FreshDatabase {
protected:
    // The base set-up runs first. When no namespace could be opened, ns stays null and the task
    // classes are not installed.
    void SetUp() override
    {
        FreshDatabase::SetUp();
        openPeerNamespace(ns, QStringLiteral("dnst"),
                          {.nameServers = {QStringLiteral("127.0.0.1")}, .dns = QStringList{QStringLiteral("--delay-ms"), QStringLiteral("5")}});
        if (!ns)
            return;
        installTaskClasses();
    }

    std::unique_ptr<PeerNamespace> ns;
    CountingSnapshots snapshots;
};

} // namespace

TEST_F(DnsTaskNamespace, ChosenTargetsOfTheSelectedItemRunAsSessions)
{
    struct Target {
        const char* name;
        const char* dest;
        int chosen;
    };
    // The rows share item 5 and differ in their chosen flag: 1, 0, 1 must give two sessions. The
    // first name has non-ASCII text and an apostrophe, and the last target is a whole URL.
    for (const Target& t : {Target{"门户's", "a.plenvix.test", 1}, Target{"skipped", "b.plenvix.test", 0},
                            Target{"multi", "http://multi.plenvix.test:8080/index.html", 1}}) {
        NQDnsConfig row;
        row.setID(5);
        row.setName(QStringLiteral("Portals"));
        row.setDesName(QString::fromUtf8(t.name));
        row.setDest(QString::fromLatin1(t.dest));
        row.setCount(1);
        row.setTimeout(2);
        row.setIsSelect(1);
        row.setCustomerSelected(t.chosen);
        row.commit();
    }

    NQTaskManager rec;
    rec.loadDefaultConfig(5);
    rec.setTime(0);
    rec.setDesc(rec.startTime());
    auto task = rec.taskClass();
    ASSERT_TRUE(task);
    task->loadSessionConfig();
    ASSERT_EQ(task->sessionArray().size(), 2);
    // The id is read after the commit, because the task and the report query below must both use
    // the id of the stored record.
    rec.commit();
    task->setTaskId(rec._id());
    // The task gets the address of this local, so it must stay alive until the run has finished.
    Milestones events;
    task->setTaskDelegate(&events);
    task->runTask();
    // Fatal on timeout, since the checks below need a finished run; the message shows how far it
    // came.
    ASSERT_TRUE(waitFor([&] { return events.names.contains("finish"); }, 30000)) << events.names.join(' ').toStdString();

    EXPECT_EQ(events.names, (QStringList{"start", "session", "session", "finish"}));
    // The exact list shows that the unchosen b.plenvix.test was never looked up, and that the URL
    // was cut to its host, without scheme, port 8080 or path.
    EXPECT_EQ(ns->queriedNames(), (QStringList{"a.plenvix.test", "multi.plenvix.test"}));
    const QList<QVariantMap> rows =
        NQDatabase::sharedInstance().queryArray(QStringLiteral("select * from Report_DNS where taskId = ? order by _id"), {rec._id()});
    ASSERT_EQ(rows.size(), 2);
    EXPECT_NE(rows[0].value("sessionId").toInt(), rows[1].value("sessionId").toInt());
    for (const QVariantMap& r : rows) {
        EXPECT_EQ(r.value("STATE").toString(), "1");
        // A count of 1 ties the result row to a session record that really exists.
        EXPECT_EQ(NQDatabase::sharedInstance().rowCount(QStringLiteral("select count(*) from Session_Manager where _id = ?"),
                                                        {r.value("sessionId")}),
                  1);
    }
}
