// A test whose result is poor is followed by its diagnosis (ping, DNS and
// traceroute to the same host); ending the application in any step of that
// diagnosis keeps every result already stored, closes every row and exits
// at once, and nothing of the application runs after its end. Each row runs
// a video or a download test in a child process (plenvix-ending-child: the
// application as main() runs it) inside a test namespace whose only name
// server is the DNS stand-in, silent for the test's host (the resolver gives
// up after 1 s): the test fails on its lookup, stores its failed row, and
// its diagnosis looks the same name up again in each step.
//   - the name server itself ends the child: when the step's query has
//     arrived (armed once the child says the step runs) it sends SIGTERM and
//     answers that query a few milliseconds later, so the lookup returns
//     while the application ends;
//   - the window's close during the traceroute's lookup, which returns on
//     its own time-out during the end;
//   - "停止测试" clicked where the bar draws it, during each step of the
//     video's and of the page's diagnosis: the diagnosis and the test end
//     within half a second, the overlay goes, and 3 s later no run is left
//     running; "返回" clicked during the download's diagnosis (shown once
//     the test has finished) leaves the screen and ends the diagnosis the
//     same way. The overlay covers the screen's content, not the bar.
// The child's last step is made 1.5 s slower (ENDING_CHILD_TEARDOWN_MS), so
// a lookup thread that comes back after the end and still takes a snapshot
// or stores a row does it while the application's objects are gone: a
// crash, or a result row without its task row. Each row checks the exit
// (normal, within a second of the end), the rows of the run before the end
// (still there), and that no row is left open or without its task.
#include "NeverFrozenChild.h"

#include "NamespacePeers.h"
#include "PeerNamespaceSetUp.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

using namespace plenvix::test;
using namespace neverfrozen;

namespace {

constexpr int kDiagnosisTeardownMs = 1500;

enum class DiagnosisEnd { NameServerSignal, CloseWindow, StopItem };

struct DiagnosisEndRow {
    const char* name;
    int code;       // 10 video, 8 download
    int step;       // the diagnosis test the end falls in: 3 ping, 5 DNS, 11 traceroute
    DiagnosisEnd how;
    int answerMs;   // the name server's answer after its signal
};

const DiagnosisEndRow kDiagnosisEndRows[] = {
    {"video, SIGTERM at the ping's lookup", 10, 3, DiagnosisEnd::NameServerSignal, 5},
    {"video, SIGTERM at the DNS query", 10, 5, DiagnosisEnd::NameServerSignal, 5},
    {"video, SIGTERM at the traceroute's lookup, answered 5 ms later", 10, 11, DiagnosisEnd::NameServerSignal, 5},
    {"video, SIGTERM at the traceroute's lookup, answered 300 ms later", 10, 11, DiagnosisEnd::NameServerSignal, 300},
    {"video, the window closed during the traceroute's lookup", 10, 11, DiagnosisEnd::CloseWindow, 0},
    {"download, SIGTERM at the ping's lookup", 8, 3, DiagnosisEnd::NameServerSignal, 5},
    {"download, SIGTERM at the DNS query", 8, 5, DiagnosisEnd::NameServerSignal, 5},
    {"download, SIGTERM at the traceroute's lookup, answered 5 ms later", 8, 11, DiagnosisEnd::NameServerSignal, 5},
    {"download, SIGTERM at the traceroute's lookup, answered 300 ms later", 8, 11, DiagnosisEnd::NameServerSignal, 300},
};

QStringList diagnosisChildArgs(int code)
{
    // Any rate under 100 Mbit/s is followed by the diagnosis.
    if (code == 10)
        return {QStringLiteral("10"), QStringLiteral("http://silent.plenvix.test:8554/clip.mp4"),
                QStringLiteral("100000")};
    return {QStringLiteral("8"), QStringLiteral("http://silent.plenvix.test/download/1000000"),
            QStringLiteral("100000")};
}

const char* failedRowTable(int code)
{
    return code == 10 ? "Report_MedioRate" : code == 4 ? "Report_Http" : "Report_HttpRate";
}

// The test's namespace: the DNS stand-in, taking commands, as its only
// name server, which the resolver gives up on after one second.
struct DiagnosisEndNamespace {
    std::unique_ptr<PeerNamespace> ns;
    QProcess* dns = nullptr;

    // Reads the stand-in's output; true once it has said "fired".
    bool fired()
    {
        if (!dns)
            return false;
        dns->waitForReadyRead(0);
        m_output += dns->readAllStandardOutput();
        return m_output.contains("fired ");
    }
    void arm(qint64 pid, int answerMs)
    {
        dns->write(QStringLiteral("arm %1 %2 %3\n").arg(pid).arg(int(SIGTERM)).arg(answerMs).toLatin1());
        dns->waitForBytesWritten(1000);
    }

private:
    QByteArray m_output;
};

void openDiagnosisNamespace(DiagnosisEndNamespace& space, const QString& tag)
{
    openPeerNamespace(space.ns, tag, {.nameServers = {QStringLiteral("127.0.0.1")}, .enter = false});
    if (!space.ns)
        return;
    QFile conf(QStringLiteral("/etc/netns/%1/resolv.conf").arg(space.ns->name()));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
    conf.write("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
    conf.close();
    QString why;
    space.dns = space.ns->netns().startPeerScript(QStringLiteral("dns_standin.py"), {QStringLiteral("--commands")},
                                                  nullptr, &why);
    ASSERT_TRUE(space.dns) << why.toStdString();
}

bool startDiagnosisChild(EndingChild& app, const DiagnosisEndNamespace& space, int code, const QString& home)
{
    return app.start(diagnosisChildArgs(code), home,
                     {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), space.ns->name()},
                     {{QStringLiteral("ENDING_CHILD_TEARDOWN_MS"), QString::number(kDiagnosisTeardownMs)}});
}

int diagnosisCount(const QString& db, const QString& statement)
{
    return countIn(db, statement.toUtf8().constData());
}

// What every end leaves: the test's failed row and the diagnosis rows of
// the steps before the end, every row closed, no result row without its
// task row, no plan left running and the diagnosis stored cancelled.
void expectDiagnosisRowsKept(const QString& db, int code, int step)
{
    EXPECT_GE(diagnosisCount(db, QStringLiteral("select count(*) from %1").arg(QLatin1String(failedRowTable(code)))), 1)
        << "the test's row is kept";
    if (step > 3) {
        EXPECT_GE(diagnosisCount(db, QStringLiteral("select count(*) from Report_Ping")), 1) << "the diagnosis's ping row is kept";
    }
    if (step > 5) {
        EXPECT_GE(diagnosisCount(db, QStringLiteral("select count(*) from Report_DNS")), 1) << "the diagnosis's DNS row is kept";
    }
    expectNoOpenRows(db);
    for (const char* table :
         {"Report_MedioRate", "Report_HttpRate", "Report_Http", "Report_Ping", "Report_DNS", "Report_Traceroute"})
        EXPECT_EQ(diagnosisCount(db, QStringLiteral("select count(*) from %1 r where not exists "
                                           "(select 1 from Task_Manager t where t._id=r.taskId)")
                                .arg(QLatin1String(table))),
                  0)
            << table << " rows without their task row";
    EXPECT_EQ(diagnosisCount(db, QStringLiteral("select count(*) from plan_config where planState=1")), 0)
        << "a plan stored running";
    EXPECT_GE(diagnosisCount(db, QStringLiteral("select count(*) from plan_config where planState=3")), 1)
        << "the diagnosis is stored cancelled";
}

void printDiagnosisRows(const char* name, const QString& db, qint64 exitMs)
{
    std::fprintf(stderr, "%s: exit %lld ms; rows: %s %d, ping %d, DNS %d, traceroute %d, tasks %d, open %d, plans %s\n",
                 name, static_cast<long long>(exitMs), "result",
                 diagnosisCount(db, QStringLiteral("select (select count(*) from Report_MedioRate)+(select count(*) from "
                                          "Report_HttpRate)+(select count(*) from Report_Http)")),
                 diagnosisCount(db, QStringLiteral("select count(*) from Report_Ping")),
                 diagnosisCount(db, QStringLiteral("select count(*) from Report_DNS")),
                 diagnosisCount(db, QStringLiteral("select count(*) from Report_Traceroute")),
                 diagnosisCount(db, QStringLiteral("select count(*) from Task_Manager")),
                 diagnosisCount(db, QStringLiteral("select count(*) from Task_Manager where ifnull(endTime,'')=''")),
                 qPrintable(queryValue(db, "select group_concat(planState) from plan_config").value_or(QString())));
}

// One row: the child runs to the row's step of the diagnosis and is ended
// there; the exit and the rows left are checked.
void runDiagnosisEndRow(const DiagnosisEndRow& row)
{
    SCOPED_TRACE(row.name);
    DiagnosisEndNamespace space;
    openDiagnosisNamespace(space, QStringLiteral("diagend"));
    if (!space.ns || ::testing::Test::HasFatalFailure())
        return;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    EndingChild app;
    ASSERT_TRUE(startDiagnosisChild(app, space, row.code, home.path()));

    const QString stepLine = QStringLiteral("diagnosis-%1").arg(row.step);
    ASSERT_GE(app.lineAt(stepLine, 60000), 0)
        << "the diagnosis reached its step (seen: " << app.seen().toStdString() << ")\n"
        << app.errors().toStdString();
    qint64 endSent = -1;
    if (row.how == DiagnosisEnd::NameServerSignal) {
        space.arm(app.pid(), row.answerMs);
        QElapsedTimer waited;
        waited.start();
        while (!space.fired() && waited.elapsed() < 10000)
            app.pump();
        ASSERT_TRUE(space.fired()) << "the step's query reached the name server";
        endSent = app.now();
    } else {
        spin(100);
        endSent = app.end(Ending::CloseWindow);
    }
    const qint64 returned = app.lineAt(QStringLiteral("exec-returned"), 20000);
    ASSERT_GE(returned, 0) << "the event loop returned (seen: " << app.seen().toStdString() << ")";
    EXPECT_GE(app.exitedAt(30000), 0) << "the application exited";
    EXPECT_TRUE(app.exitedNormally()) << "a clean exit, also after the late lookup:\n"
                                      << app.errors().toStdString();
    if (!sanitizedBuild()) {
        EXPECT_LT(returned - endSent, kExitBoundMs) << "from the end to the event loop's return";
    }

    const QString db = home.path() + QStringLiteral("/Documents/data.sqlite");
    printDiagnosisRows(row.name, db, returned - endSent);
    expectDiagnosisRowsKept(db, row.code, row.step);
}

// The rows whose end falls in the diagnosis's steps for which "select"
// holds, one after the other (each runs a diagnosis of its own, some
// 10-30 s long, so the rows are spread over a few tests).
template <class Select>
void runDiagnosisEndRows(Select select)
{
    for (const DiagnosisEndRow& row : kDiagnosisEndRows) {
        if (!select(row))
            continue;
        runDiagnosisEndRow(row);
        if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped())
            return;
    }
}

} // namespace

TEST(NeverFrozen, AnEndAtTheDiagnosisPingOrDnsKeepsTheStoredResultsAndNothingRunsAfterIt)
{
    runDiagnosisEndRows([](const DiagnosisEndRow& row) { return row.step < 11; });
}

TEST(NeverFrozen, AnEndAtTheVideosDiagnosisTracerouteKeepsTheStoredResultsAndNothingRunsAfterIt)
{
    runDiagnosisEndRows([](const DiagnosisEndRow& row) { return row.step == 11 && row.code == 10; });
}

TEST(NeverFrozen, AnEndAtTheDownloadsDiagnosisTracerouteKeepsTheStoredResultsAndNothingRunsAfterIt)
{
    runDiagnosisEndRows([](const DiagnosisEndRow& row) { return row.step == 11 && row.code == 8; });
}

namespace {

// The page's diagnosis needs a page that loads, slowly, and lookups of its
// host that take long in every step: the stand-in answers a.plenvix.test
// (192.0.2.10, an address of the namespace's loopback, where the page
// server listens) 1.5 s late, and the resolver waits for it.
constexpr int kPageLookupMs = 1500;
const QString kSlowPageUrl = QStringLiteral("http://a.plenvix.test:8080/slow?first=1200");

void openPageDiagnosisNamespace(DiagnosisEndNamespace& space, const QString& tag)
{
    openPeerNamespace(space.ns, tag,
                      {.nameServers = {QStringLiteral("127.0.0.1")},
                       .dns = QStringList{QStringLiteral("--delay-ms"), QString::number(kPageLookupMs)},
                       .enter = false});
    if (!space.ns)
        return;
    QFile conf(QStringLiteral("/etc/netns/%1/resolv.conf").arg(space.ns->name()));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
    conf.write("nameserver 127.0.0.1\noptions timeout:4 attempts:1\n");
    conf.close();
    NetNamespace& netns = space.ns->netns();
    QByteArray output;
    ASSERT_EQ(netns.run({QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("add"),
                         QStringLiteral("192.0.2.10/32"), QStringLiteral("dev"), QStringLiteral("lo")},
                        10000, &output),
              0)
        << output.toStdString();
    QString why;
    netns.setPingGroupRange(0, 2147483647, &why);
    ASSERT_TRUE(netns.startPeerScript(QStringLiteral("http_pages.py"),
                                      {QStringLiteral("--listen"), QStringLiteral("192.0.2.10"),
                                       QStringLiteral("--port"), QStringLiteral("8080")},
                                      nullptr, &why))
        << why.toStdString();
}

// Starts the child for the screen (10 video, 4 page, 8 download) in a
// namespace made for it; false when the test was skipped or failed.
bool startStopChild(EndingChild& app, DiagnosisEndNamespace& space, int code, const QString& home)
{
    if (code == 4) {
        openPageDiagnosisNamespace(space, QStringLiteral("diagpgstop"));
        if (!space.ns || ::testing::Test::HasFatalFailure())
            return false;
        // A page slower than a second is diagnosed.
        return app.start({QStringLiteral("4"), kSlowPageUrl, QStringLiteral("1")}, home,
                         {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), space.ns->name()});
    }
    openDiagnosisNamespace(space, QStringLiteral("diagstop"));
    if (!space.ns || ::testing::Test::HasFatalFailure())
        return false;
    return startDiagnosisChild(app, space, code, home);
}

// What the tester does during the diagnosis: "停止测试" or "返回", clicked
// where the navigation bar draws it.
struct DiagnosisClickRow {
    const char* name;
    int code; // 10 video, 4 page, 8 download
    int step; // the diagnosis test the click falls in
    Ending click;
};

// The click ends the diagnosis and the test within half a second, the
// overlay goes ("返回" also takes the screen off the stack); 3 s later no
// task runs and no plan is stored running; the application, closed then,
// exits at once, with the test's row and the rows of the diagnosis steps
// before the click kept, every row closed and the diagnosis stored
// cancelled.
void runDiagnosisClickRow(const DiagnosisClickRow& row)
{
    SCOPED_TRACE(row.name);
    DiagnosisEndNamespace space;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    EndingChild app;
    const bool started = startStopChild(app, space, row.code, home.path());
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(started);

    const QString stepLine = QStringLiteral("diagnosis-%1").arg(row.step);
    ASSERT_GE(app.lineAt(stepLine, 60000), 0)
        << "the diagnosis reached its step (seen: " << app.seen().toStdString() << ")\n"
        << app.errors().toStdString();
    spin(300);
    const qint64 clicked = app.end(row.click);
    // A click that does not reach the item leaves the diagnosis running to
    // its end, which is not a cancel.
    const qint64 cancelled = app.lineAt(QStringLiteral("cancelled"), 5000);
    ASSERT_GE(cancelled, 0) << "the click ended the diagnosis (seen: " << app.seen().toStdString() << ")";
    if (row.click == Ending::Stop) {
        EXPECT_EQ(app.detail(QStringLiteral("cancelled")), QStringLiteral("测试取消"));
    }
    const qint64 overlayGone = app.lineAt(QStringLiteral("overlay-gone"), 5000);
    ASSERT_GE(overlayGone, 0) << "the diagnosis overlay went";
    qint64 left = -1;
    if (row.click == Ending::Back) {
        left = app.lineAt(QStringLiteral("left"), 5000);
        EXPECT_GE(left, 0) << "返回 left the screen";
    }
    if (!sanitizedBuild()) {
        EXPECT_LT(cancelled - clicked, kEndBoundMs) << "from the click to the diagnosis's end";
        EXPECT_LT(overlayGone - clicked, kEndBoundMs) << "from the click to the overlay gone";
        if (left >= 0) {
            EXPECT_LT(left - clicked, kEndBoundMs) << "from the click to the screen gone";
        }
    }

    spin(3000);
    const QString db = home.path() + QStringLiteral("/Documents/data.sqlite");
    EXPECT_EQ(diagnosisCount(db, QStringLiteral("select count(*) from Task_Manager where ifnull(endTime,'')=''")), 0)
        << "a task still running 3 s after the click";
    EXPECT_EQ(diagnosisCount(db, QStringLiteral("select count(*) from plan_config where planState=1")), 0);

    const qint64 closed = app.end(Ending::CloseWindow);
    const qint64 returned = app.lineAt(QStringLiteral("exec-returned"), 20000);
    ASSERT_GE(returned, 0);
    EXPECT_GE(app.exitedAt(30000), 0);
    EXPECT_TRUE(app.exitedNormally()) << app.errors().toStdString();
    if (!sanitizedBuild()) {
        EXPECT_LT(returned - closed, kExitBoundMs) << "from the close to the event loop's return";
    }
    printDiagnosisRows(row.name, db, returned - closed);
    std::fprintf(stderr, "  click: diagnosis ended %lld ms, overlay gone %lld ms\n",
                 static_cast<long long>(cancelled - clicked), static_cast<long long>(overlayGone - clicked));
    expectDiagnosisRowsKept(db, row.code, row.step);
}

} // namespace

// "停止测试" clicked during each step of the video's diagnosis.
TEST(NeverFrozen, TheStopItemClickedAtTheVideosDiagnosisPingEndsIt)
{
    runDiagnosisClickRow({"video, 停止测试 clicked at the ping", 10, 3, Ending::Stop});
}

TEST(NeverFrozen, TheStopItemClickedAtTheVideosDiagnosisDnsEndsIt)
{
    runDiagnosisClickRow({"video, 停止测试 clicked at the DNS query", 10, 5, Ending::Stop});
}

TEST(NeverFrozen, TheStopItemClickedAtTheVideosDiagnosisTracerouteEndsIt)
{
    runDiagnosisClickRow({"video, 停止测试 clicked at the traceroute", 10, 11, Ending::Stop});
}

// The same during each step of a slow page's diagnosis.
TEST(NeverFrozen, TheStopItemClickedAtThePagesDiagnosisPingEndsIt)
{
    runDiagnosisClickRow({"page, 停止测试 clicked at the ping", 4, 3, Ending::Stop});
}

TEST(NeverFrozen, TheStopItemClickedAtThePagesDiagnosisDnsEndsIt)
{
    runDiagnosisClickRow({"page, 停止测试 clicked at the DNS query", 4, 5, Ending::Stop});
}

TEST(NeverFrozen, TheStopItemClickedAtThePagesDiagnosisTracerouteEndsIt)
{
    runDiagnosisClickRow({"page, 停止测试 clicked at the traceroute", 4, 11, Ending::Stop});
}

// The download's diagnosis follows the finished test, whose bar shows
// "返回": clicked, it leaves the screen and ends the diagnosis.
TEST(NeverFrozen, BackClickedDuringTheDownloadsDiagnosisLeavesAndEndsIt)
{
    runDiagnosisClickRow({"download, 返回 clicked at the DNS query", 8, 5, Ending::Back});
}
