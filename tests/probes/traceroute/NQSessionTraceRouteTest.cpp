// The traceroute probe: the texts of a traced route, and whole sessions on
// this machine's loopback (127.0.0.1 answers the first probe; an address of
// 127/8 on which the test listens at the probe port never answers), with
// their events, report rows and snapshot ids.
#include "probes/traceroute/NQSessionTraceRoute.h"

#include "CountingSnapshots.h"
#include "WaitFor.h"
#include "FreshDatabase.h"
#include "SessionEventLog.h"

#include "config/NQTraceRouteConfig.h"
#include "probes/traceroute/NQTraceroute.h"
#include "reports/NQReportTraceRoute.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using plenvix::test::CountingSnapshots;
using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

using SessionEvents = plenvix::test::SessionEventLog;
using Event = SessionEvents::Event;

// A UDP socket on an address of 127/8 of its own (from the process id, so
// parallel test processes differ) at the probe port: probes to it are taken
// in and never answered.
class QuietLoopbackAddress {
public:
    // Binding is the whole job: nothing reads the socket, and holding it open keeps the kernel
    // from sending the port-unreachable reply that a closed UDP port would give. A failed socket
    // or bind leaves the address empty, and the tests take that as their cue to skip.
    QuietLoopbackAddress()
    {
        const int pid = int(getpid());
        // Process id 4660 is 0x1234, so the third part is 0x12 = 18 and the last is 1 + 4660 % 250
        // = 161, giving 127.77.18.161. The last part stays within 1 to 250, so it is never 0 or
        // 255.
        m_address = QStringLiteral("127.77.%1.%2").arg((pid >> 8) & 0xff).arg(1 + pid % 250);
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(NQSessionTraceRoute::kUdpPort);
        inet_pton(AF_INET, m_address.toLatin1().constData(), &a.sin_addr);
        // The descriptor is tested first, so bind never runs on -1. After a failed bind the
        // descriptor stays set and the destructor still closes it.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            m_address.clear();
    }
    ~QuietLoopbackAddress()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Empty when the port could not be taken.
    const QString& address() const { return m_address; }

private:
    // -1 means no socket, which the destructor checks before closing.
    int m_fd = -1;
    QString m_address;
};

// A null dest leaves the row's destination unset, which is a different case from an empty or
// hostless text. The TTL stays text, so a test can pass "abc". ID 7 and wsno 3 come back in the
// report row as taskTypeId and wsno.
std::shared_ptr<NQTraceRouteConfig> makeRow(const QString& dest, const QString& ttl)
{
    auto row = std::make_shared<NQTraceRouteConfig>();
    row->setDesName(QStringLiteral("本地回环"));
    if (!dest.isNull())
        row->setDest(dest);
    row->setTTL(ttl);
    row->setTimeout(5);
    row->setID(7);
    row->setWsno(3);
    return row;
}

// A session gets a raw pointer to the event log here. The log is a fixture member, so it outlives
// the session handles that the test bodies hold as locals.
class SessionTraceRoute : public FreshDatabase {
protected:
    // Everything is set before runSession because events can be sent inside that call: "start" is
    // already logged when it returns, and a row without a destination has finished by then too.
    // Hops and the end of a real trace arrive later, while the test runs the event loop.
    std::shared_ptr<NQSessionTraceRoute> start(const std::shared_ptr<NQTraceRouteConfig>& row)
    {
        auto session = NQSessionClass::create<NQSessionTraceRoute>();
        session->setTaskId(41);
        session->setSessionId(42);
        session->setIsSilence(1);
        session->setSessionConfig(row);
        session->setSessionDelegate(&events);
        session->runSession(row);
        return session;
    }

    // Ordered by _id, so the last row is the newest where a test stores several.
    QList<QVariantMap> reportRows()
    {
        return db().queryArray(QStringLiteral("select * from Report_Traceroute order by _id"));
    }

    // GoogleTest builds a new fixture for each test, so the snapshot ids the tests expect count
    // from 1.
    CountingSnapshots snapshots;
    SessionEvents events;
};

QStringList skipEntries(const QString& list)
{
    // Splitting an empty QString yields one empty entry, which would count as a hop. The check
    // makes an empty list zero entries, while "*,0;*,0" gives two.
    return list.isEmpty() ? QStringList() : list.split(';');
}

} // namespace

TEST(NQSessionTraceRouteTexts, HopInfoSkipListAndResultLines)
{
    // An answered hop of 12.4 ms, a silent one and an answered one of 35 ms; times are given in
    // seconds.
    const NQHopList hops{NQHop(QStringLiteral(""), QStringLiteral("10.0.0.1"), 1, 0.0124), NQHop::silent(2),
                         NQHop(QStringLiteral(""), QStringLiteral("192.0.2.7"), 3, 0.035)};
    QStringList elapsed;
    for (const NQHop& hop : hops)
        elapsed << NQSessionTraceRoute::hopInfo(hop, "name", "dest").value("elapsedTime").toString();
    // The event's elapsedTime rounds up, so 12.4 ms reads 13 here but 12 in the list and lines
    // below. The silent hop reads 0.
    EXPECT_EQ(elapsed, (QStringList{"13", "0", "35"}));
    EXPECT_EQ(NQSessionTraceRoute::skipListText(hops), QStringLiteral("10.0.0.1,12;*,0;192.0.2.7,35"));
    EXPECT_EQ(NQSessionTraceRoute::resultLines(hops),
              (QStringList{"ttl=1 10.0.0.1 12ms", "ttl=2 *  *", "ttl=3 192.0.2.7 35ms"}));

    const QVariantMap info = NQSessionTraceRoute::hopInfo(hops[2], QStringLiteral("名称"), QStringLiteral("http://x/y"));
    // The whole map is compared, so a key added to or dropped from the hop event fails here.
    EXPECT_EQ(info, (QVariantMap{{"DestName", QStringLiteral("名称")},
                                 {"DestURL", QStringLiteral("http://x/y")},
                                 {"hostAddress", QStringLiteral("192.0.2.7")},
                                 {"ttl", QStringLiteral("3")},
                                 {"elapsedTime", QStringLiteral("35")},
                                 {"elapsedMs", QStringLiteral("35")}}));
    const QVariantMap silent = NQSessionTraceRoute::hopInfo(hops[1], QString(), QString());
    EXPECT_EQ(silent.value("hostAddress").toString(), QStringLiteral("*"));
    EXPECT_EQ(silent.value("ttl").toString(), QStringLiteral("2"));
    // A hop without an address reads as the empty text.
    const NQHop missing(QStringLiteral(""), QString(), 4, 0.0);
    EXPECT_EQ(NQSessionTraceRoute::hopInfo(missing, {}, {}).value("hostAddress").toString(), QStringLiteral(""));
    // QString treats null and empty as equal, so the comparison above would pass for a null text
    // as well; this check tells them apart.
    EXPECT_FALSE(NQSessionTraceRoute::hopInfo(missing, {}, {}).value("hostAddress").toString().isNull());

    // Up in the event, ordinary rounding in the list and the lines.
    const NQHopList close{NQHop(QStringLiteral(""), QStringLiteral("10.0.0.2"), 1, 0.0201)};
    EXPECT_EQ(NQSessionTraceRoute::hopInfo(close[0], {}, {}).value("elapsedTime").toString(), QStringLiteral("21"));
    EXPECT_EQ(NQSessionTraceRoute::hopInfo(close[0], {}, {}).value("elapsedMs").toString(), QStringLiteral("20"))
        << "the stored figure, for the screen";
    EXPECT_EQ(NQSessionTraceRoute::skipListText(close), QStringLiteral("10.0.0.2,20"));
    EXPECT_EQ(NQSessionTraceRoute::resultLines(close), QStringList{QStringLiteral("ttl=1 10.0.0.2 20ms")});

    // No hops give an empty text without separators, the same value that traces unable to run
    // store in their row.
    EXPECT_EQ(NQSessionTraceRoute::skipListText({}), QStringLiteral(""));
    EXPECT_TRUE(NQSessionTraceRoute::resultLines({}).isEmpty());
}

TEST_F(SessionTraceRoute, LoopbackTraceWritesItsRowAndReportsTheHop)
{
    const QString dest = QStringLiteral("http://127.0.0.1:8080/index.html");
    auto session = start(makeRow(dest, QStringLiteral("30")));
    // Checked before the event loop has run, which shows that the start event is sent inside
    // runSession and not queued.
    EXPECT_EQ(events.names(), QStringList{QStringLiteral("start")});
    EXPECT_TRUE(events.events.first().info.isEmpty());
    ASSERT_TRUE(waitFor([&] { return events.has("finish"); }));
    // Runs the loop a little longer so that a second finish or a stray hop would show in the exact
    // list below.
    spin(50);
    // An assertion, since the calls to first() below need a non-empty list.
    ASSERT_EQ(events.names(), (QStringList{"start", "info", "finish"}));

    const QVariantMap info = events.infos("info").first();
    EXPECT_EQ(info.value("DestName").toString(), QStringLiteral("本地回环"));
    EXPECT_EQ(info.value("DestURL").toString(), dest);
    EXPECT_EQ(info.value("hostAddress").toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(info.value("ttl").toString(), QStringLiteral("1"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+$")).match(info.value("elapsedTime").toString()).hasMatch());

    const QVariantMap finish = events.infos("finish").first();
    // QMap returns its keys sorted, so the expected names are in alphabetical order.
    EXPECT_EQ(finish.keys(), (QStringList{"resultArray", "skipCount", "skipList"}));
    const QString skipList = finish.value("skipList").toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^127\\.0\\.0\\.1,[0-9]+$")).match(skipList).hasMatch()) << skipList.toStdString();
    // The count is the row's TTL text, not the number of hops found: one hop answered here, yet it
    // reads 30.
    EXPECT_EQ(finish.value("skipCount").toString(), QStringLiteral("30"));
    const QStringList lines = finish.value("resultArray").toStringList();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ttl=1 127\\.0\\.0\\.1 [0-9]+ms$")).match(lines[0]).hasMatch());
    EXPECT_EQ(session->trRusultArray(), lines);

    const auto rows = reportRows();
    ASSERT_EQ(rows.size(), 1);
    const QVariantMap& r = rows[0];
    EXPECT_EQ(r.value("DESNAME").toString(), QStringLiteral("本地回环"));
    EXPECT_EQ(r.value("DESURL").toString(), dest); // as stored, not the bare host
    EXPECT_EQ(r.value("SKIPCOUNT").toString(), QStringLiteral("30"));
    EXPECT_EQ(r.value("SKIPLIST").toString(), skipList);
    EXPECT_EQ(r.value("STATE").toString(), QStringLiteral("1"));
    EXPECT_EQ(r.value("isSilence").toInt(), 1);
    EXPECT_EQ(r.value("wsno").toInt(), 3);
    EXPECT_EQ(r.value("planId").toInt(), 0);
    EXPECT_EQ(r.value("taskId").toInt(), 41);
    // This is the ID of the config row, while taskId and sessionId come from the setters called in
    // start().
    EXPECT_EQ(r.value("taskTypeId").toInt(), 7);
    EXPECT_EQ(r.value("sessionId").toInt(), 42);
    EXPECT_EQ(r.value("upload").toInt(), 0);
    // Snapshots: 1 at the start step, 2 when the trace began, 3 at its end.
    EXPECT_EQ(snapshots.taken(), 3);
    // The snapshot taken when the trace begins replaces the one from the start step as the begin
    // id, so the row holds 2 and not 1.
    EXPECT_EQ(r.value("beginSignalId").toInt(), 2);
    EXPECT_EQ(r.value("endSignalId").toInt(), 3);
    EXPECT_EQ(session->beginSingnalDataId(), 2);
    EXPECT_EQ(session->endSingnalDataId(), 3);
    EXPECT_EQ(r.value("recTime").toString(), session->startTime());
    EXPECT_TRUE(session->sessionStartTime().isValid());

    EXPECT_EQ(session->urlTTL(), QStringLiteral("30"));
    EXPECT_EQ(session->timeout(), 5);
    // Asserted because the lines below dereference it; the trace object is still there after the
    // finish event.
    ASSERT_NE(session->traceroute(), nullptr);
    EXPECT_EQ(session->traceroute()->maxTTL(), 30);
    // Written as a number and not as kUdpPort, so a change to that constant fails here and points
    // to the skip messages that name the port.
    EXPECT_EQ(session->traceroute()->udpPort(), 33434);
    EXPECT_EQ(session->traceroute()->readTimeout(), 5.0);
}

// Another scheme than "http://", with or without a port: the host is
// traced all the same and answers at the first hop. (The trace itself is
// of IPv4 addresses.)
TEST_F(SessionTraceRoute, HttpsAddressesTraceTheirHost)
{
    const struct {
        const char* dest;
        const char* host;
    } cases[] = {
        {"https://127.0.0.1/file.bin", "127.0.0.1"},
        {"https://127.0.0.1:8443/download?size=1", "127.0.0.1"},
    };
    // Rows of earlier cases stay in the table, so the expected count rises by one per case and the
    // newest row is the last.
    qsizetype stored = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dest);
        // Assignment replaces the contents but not the object, so its address stays valid as the
        // delegate of the next session.
        events = SessionEvents();
        auto session = start(makeRow(QString::fromLatin1(c.dest), QStringLiteral("30")));
        ASSERT_TRUE(waitFor([&] { return events.has("finish"); }));
        spin(50);
        ASSERT_EQ(events.names(), (QStringList{"start", "info", "finish"}));
        const QVariantMap info = events.infos("info").first();
        EXPECT_EQ(info.value("hostAddress").toString(), c.host);
        EXPECT_EQ(info.value("ttl").toString(), QStringLiteral("1"));
        const auto rows = reportRows();
        // GoogleTest evaluates each argument once, so the increment inside the macro is counted
        // once.
        ASSERT_EQ(rows.size(), ++stored);
        const QVariantMap& r = rows.last();
        EXPECT_EQ(r.value("DESURL").toString(), c.dest);
        EXPECT_EQ(r.value("STATE").toString(), QStringLiteral("1"));
        EXPECT_TRUE(r.value("SKIPLIST").toString().startsWith(QString::fromLatin1(c.host) + ","))
            << r.value("SKIPLIST").toString().toStdString();
    }
}

TEST_F(SessionTraceRoute, SilentPathWritesThirtySilentHopsAndNoPath)
{
    // Declared before the session so that it is destroyed after it. Were the port released during
    // the trace, the kernel would answer the probes and the path would no longer be silent.
    QuietLoopbackAddress quiet;
    if (quiet.address().isEmpty())
        GTEST_SKIP() << "cannot take UDP port 33434 on an address of 127/8";
    auto session = start(makeRow(quiet.address(), QStringLiteral("30")));
    ASSERT_TRUE(waitFor([&] { return events.has("finish"); }, 20000)) << events.names().join(',').toStdString();
    EXPECT_EQ(events.infos("info").size(), 30);
    for (const QVariantMap& info : events.infos("info")) {
        EXPECT_EQ(info.value("hostAddress").toString(), QStringLiteral("*"));
        EXPECT_EQ(info.value("elapsedTime").toString(), QStringLiteral("0"));
    }
    const QVariantMap finish = events.infos("finish").first();
    // Each silent hop is stored as "*,0", so a full run to TTL 30 leaves thirty equal entries.
    EXPECT_EQ(skipEntries(finish.value("skipList").toString()), QStringList(30, QStringLiteral("*,0")));
    EXPECT_EQ(finish.value("resultArray").toStringList().size(), 30);
    EXPECT_EQ(finish.value("resultArray").toStringList().last(), QStringLiteral("ttl=30 *  *"));
    const auto rows = reportRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("SKIPCOUNT").toString(), QStringLiteral("30"));
    // Thirty hops were recorded, as many as the TTL, but none answered, so the state is 0.
    EXPECT_EQ(rows[0].value("STATE").toString(), QStringLiteral("0"));
}

TEST_F(SessionTraceRoute, CancelAfterThreeSilentHopsStillWritesTheirRow)
{
    QuietLoopbackAddress quiet;
    if (quiet.address().isEmpty())
        GTEST_SKIP() << "cannot take UDP port 33434 on an address of 127/8";
    // Declared ahead of the callback that captures it by reference and filled when start()
    // returns. Hop events come later, in waitFor, so the pointer is set by the time the callback
    // uses it.
    std::shared_ptr<NQSessionTraceRoute> session;
    // -1 tells a callback that never reached its cancel from one that found no rows.
    int rowsAtCancel = -1;
    events.onEvent = [&](const Event& e) {
        // The name test keeps the cancel's own event from calling cancelSession again, and
        // equality with 3 keeps a possible fourth hop from doing so.
        if (e.name == "info" && events.infos("info").size() == 3) {
            session->cancelSession();
            rowsAtCancel = int(reportRows().size());
        }
    };
    session = start(makeRow(quiet.address(), QStringLiteral("30")));
    ASSERT_TRUE(waitFor([&] { return events.has("cancel"); }, 20000));
    spin(300); // past the trace's end, queued behind the cancel
    EXPECT_TRUE(session->isCancel());
    EXPECT_EQ(rowsAtCancel, 1) << "the row is written before the cancel returns";
    const int cancelAt = int(events.names().indexOf("cancel"));
    // Above 0 rules out both a missing event (-1) and a cancel logged ahead of the start.
    EXPECT_GT(cancelAt, 0);
    EXPECT_FALSE(events.has("finish")) << "the stopped trace's end is dropped after its cancel";

    const auto rows = reportRows();
    ASSERT_EQ(rows.size(), 1);
    const QStringList entries = skipEntries(rows[0].value("SKIPLIST").toString());
    // The three hops seen; a fourth only when its round had ended before the
    // cancel reached the trace.
    EXPECT_GE(entries.size(), 3);
    EXPECT_LE(entries.size(), 4);
    EXPECT_EQ(entries, QStringList(entries.size(), QStringLiteral("*,0")));
    // A fourth hop must show up in both the events and the stored list or in neither.
    EXPECT_EQ(events.infos("info").size(), entries.size());
    // The count stays at the requested TTL even though the trace stopped after three or four hops.
    EXPECT_EQ(rows[0].value("SKIPCOUNT").toString(), QStringLiteral("30"));
    EXPECT_EQ(rows[0].value("STATE").toString(), QStringLiteral("0")) << "silent hops alone are no path";
    EXPECT_EQ(session->trRusultArray().size(), entries.size());
}

// A silent path is no path whatever hop count the row asks for: with TTL
// 1,000 (past what any round can probe) the hops probed decide, not the
// count. Stopped after a few silent rounds, as a full run would take long.
TEST_F(SessionTraceRoute, SilentPathWithTtlOfAThousandIsNoPath)
{
    QuietLoopbackAddress quiet;
    if (quiet.address().isEmpty())
        GTEST_SKIP() << "cannot take UDP port 33434 on an address of 127/8";
    std::shared_ptr<NQSessionTraceRoute> session;
    events.onEvent = [&](const Event& e) {
        if (e.name == "info" && events.infos("info").size() == 2)
            session->cancelSession();
    };
    session = start(makeRow(quiet.address(), QStringLiteral("1000")));
    ASSERT_TRUE(waitFor([&] { return events.has("cancel"); }, 20000));
    spin(300);
    const auto rows = reportRows();
    ASSERT_EQ(rows.size(), 1);
    const QStringList entries = skipEntries(rows[0].value("SKIPLIST").toString());
    // With no entries the comparison below would hold trivially, as it builds its expected list
    // from the same size.
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries, QStringList(entries.size(), QStringLiteral("*,0")));
    EXPECT_EQ(rows[0].value("STATE").toString(), QStringLiteral("0"));
}

TEST_F(SessionTraceRoute, TracesThatCannotRunStillWriteTheirRow)
{
    struct Case {
        const char* name;
        QString dest;
        QString ttl;
        QString state;
    };
    // "http://" leaves an empty host, which is never looked up; a TTL that
    // is not a number makes no round.
    const Case cases[] = {
        {"no host", QStringLiteral("http://"), QStringLiteral("30"), QStringLiteral("0")},
        {"TTL not a number", QStringLiteral("127.0.0.1"), QStringLiteral("abc"), QStringLiteral("0")},
        {"TTL 0", QStringLiteral("127.0.0.1"), QStringLiteral("0"), QStringLiteral("0")},
    };
    // In all three cases the session still finishes and stores a row, with no hop events, an empty
    // list and state 0. The TTL text is kept as given, so "abc" comes back unchanged as the count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.events.clear();
        // Emptying the table lets each case expect exactly one row.
        db().execSql(QStringLiteral("delete from Report_Traceroute"));
        auto session = start(makeRow(c.dest, c.ttl));
        ASSERT_TRUE(waitFor([&] { return events.has("finish"); }));
        const QVariantMap finish = events.infos("finish").first();
        EXPECT_EQ(finish.value("skipList").toString(), QStringLiteral(""));
        EXPECT_EQ(finish.value("skipCount").toString(), c.ttl);
        EXPECT_TRUE(finish.value("resultArray").toStringList().isEmpty());
        EXPECT_TRUE(events.infos("info").isEmpty());
        const auto rows = reportRows();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].value("SKIPLIST").toString(), QStringLiteral(""));
        EXPECT_EQ(rows[0].value("SKIPCOUNT").toString(), c.ttl);
        EXPECT_EQ(rows[0].value("STATE").toString(), c.state);
        EXPECT_EQ(rows[0].value("DESURL").toString(), c.dest);
    }
}

TEST_F(SessionTraceRoute, RowWithoutDestFinishesAtOnceWithoutARow)
{
    auto session = start(makeRow(QString(), QStringLiteral("30")));
    // Finished inside the start, before the start event.
    EXPECT_EQ(events.names(), (QStringList{"finish", "start"}));
    EXPECT_TRUE(events.events.first().info.isEmpty());
    EXPECT_EQ(session->traceroute(), nullptr);
    // One fewer than in a traced run, because no trace began to take the middle snapshot.
    EXPECT_EQ(snapshots.taken(), 2); // start step and end step
    EXPECT_EQ(session->endSingnalDataId(), 2);
    spin(50);
    EXPECT_EQ(events.names().size(), 2);
    EXPECT_TRUE(reportRows().isEmpty());
}

TEST_F(SessionTraceRoute, NothingReachesAReleasedSession)
{
    QuietLoopbackAddress quiet;
    if (quiet.address().isEmpty())
        GTEST_SKIP() << "cannot take UDP port 33434 on an address of 127/8";
    auto session = start(makeRow(quiet.address(), QStringLiteral("30")));
    // Waits for two hops so that the session is dropped while its trace is under way and has
    // something to store.
    ASSERT_TRUE(waitFor([&] { return events.infos("info").size() >= 2; }));
    session.reset(); // the last owner lets go: released, then deleted by the loop
    const int seen = int(events.events.size());
    // Gives the stopped trace time to end and write its row, and gives any late event the chance
    // to show up as a higher count.
    spin(500);
    EXPECT_EQ(events.events.size(), seen);
    EXPECT_FALSE(events.has("finish"));
    // The stopped trace still stored what it had found.
    const auto rows = reportRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_GE(skipEntries(rows[0].value("SKIPLIST").toString()).size(), 2);
}

TEST_F(SessionTraceRoute, ReceiverDroppingTheSessionFromItsOwnEvents)
{
    // The receiver lets go of the probe inside a hop event and inside the
    // finish event: the trace thread's steps must survive their runner.
    for (const char* when : {"info", "finish"}) {
        SCOPED_TRACE(when);
        events.events.clear();
        // A new pointer for each round; the callback below refers to it and empties it from within
        // the event.
        std::shared_ptr<NQSessionTraceRoute> session;
        events.onEvent = [&](const Event& e) {
            if (e.name == QLatin1String(when))
                session.reset();
        };
        session = start(makeRow(QStringLiteral("127.0.0.1"), QStringLiteral("30")));
        ASSERT_TRUE(waitFor([&] { return events.has(when); }));
        spin(100);
        // After a drop in the hop event no finish may follow; after a drop in the finish event
        // nothing may follow at all.
        EXPECT_EQ(events.names().last(), QLatin1String(when));
        // The callback refers to this round's session variable, so it is removed before that
        // variable goes out of scope.
        events.onEvent = nullptr;
    }
}

TEST_F(SessionTraceRoute, CancelBeforeTheTraceSendsTheCancelAndStartsNothing)
{
    // Built by hand because start() would run the session at once, and here the cancel has to come
    // first.
    auto session = NQSessionClass::create<NQSessionTraceRoute>();
    session->setSessionDelegate(&events);
    session->cancelSession();
    EXPECT_EQ(events.names(), QStringList{QStringLiteral("cancel")});
    EXPECT_TRUE(session->isCancel());
    session->go(); // a cancelled session does not start its trace
    EXPECT_EQ(session->traceroute(), nullptr);
    // Lets the loop deliver anything go() might have queued before the log is checked again.
    spin(50);
    EXPECT_EQ(events.names(), QStringList{QStringLiteral("cancel")});
}
