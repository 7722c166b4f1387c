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
//   - the stop item during the video's DNS step: the diagnosis and the test
//     end within half a second, the overlay goes, and 3 s later no run is
//     left running.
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
    return code == 10 ? "Report_MedioRate" : "Report_HttpRate";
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
        << "the test's failed row is kept";
    if (step > 3) {
        EXPECT_GE(diagnosisCount(db, QStringLiteral("select count(*) from Report_Ping")), 1) << "the diagnosis's ping row is kept";
    }
    if (step > 5) {
        EXPECT_GE(diagnosisCount(db, QStringLiteral("select count(*) from Report_DNS")), 1) << "the diagnosis's DNS row is kept";
    }
    expectNoOpenRows(db);
    for (const char* table : {"Report_MedioRate", "Report_HttpRate", "Report_Ping", "Report_DNS", "Report_Traceroute"})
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
                                          "Report_HttpRate)")),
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

// The stop item during the video's diagnosis ends the diagnosis and the test
// within half a second and removes the overlay; 3 s later nothing runs, and
// the application, closed then, exits at once with the rows kept.
TEST(NeverFrozen, TheStopItemDuringTheVideosDiagnosisEndsItAndKeepsTheStoredResults)
{
    DiagnosisEndNamespace space;
    openDiagnosisNamespace(space, QStringLiteral("diagstop"));
    if (!space.ns || HasFatalFailure())
        return;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    EndingChild app;
    ASSERT_TRUE(startDiagnosisChild(app, space, 10, home.path()));

    ASSERT_GE(app.lineAt(QStringLiteral("diagnosis-5"), 60000), 0)
        << "the diagnosis reached its DNS step (seen: " << app.seen().toStdString() << ")\n"
        << app.errors().toStdString();
    spin(300);
    const qint64 stopped = app.end(Ending::Stop);
    const qint64 cancelled = app.lineAt(QStringLiteral("cancelled"), 20000);
    ASSERT_GE(cancelled, 0) << "the test ended (seen: " << app.seen().toStdString() << ")";
    EXPECT_EQ(app.detail(QStringLiteral("cancelled")), QStringLiteral("测试取消"));
    const qint64 overlayGone = app.lineAt(QStringLiteral("overlay-gone"), 5000);
    ASSERT_GE(overlayGone, 0) << "the diagnosis overlay went";
    if (!sanitizedBuild()) {
        EXPECT_LT(cancelled - stopped, kEndBoundMs) << "from the stop to the test's end";
        EXPECT_LT(overlayGone - stopped, kEndBoundMs) << "from the stop to the overlay gone";
    }

    spin(3000);
    const QString db = home.path() + QStringLiteral("/Documents/data.sqlite");
    EXPECT_EQ(diagnosisCount(db, QStringLiteral("select count(*) from Task_Manager where ifnull(endTime,'')=''")), 0)
        << "a task still running 3 s after the stop";
    EXPECT_EQ(diagnosisCount(db, QStringLiteral("select count(*) from plan_config where planState=1")), 0);

    const qint64 closed = app.end(Ending::CloseWindow);
    const qint64 returned = app.lineAt(QStringLiteral("exec-returned"), 20000);
    ASSERT_GE(returned, 0);
    EXPECT_GE(app.exitedAt(30000), 0);
    EXPECT_TRUE(app.exitedNormally()) << app.errors().toStdString();
    if (!sanitizedBuild()) {
        EXPECT_LT(returned - closed, kExitBoundMs) << "from the close to the event loop's return";
    }
    printDiagnosisRows("video, the stop item during the DNS step", db, returned - closed);
    std::fprintf(stderr, "  stop: ended %lld ms, overlay gone %lld ms\n", static_cast<long long>(cancelled - stopped),
                 static_cast<long long>(overlayGone - stopped));
    expectDiagnosisRowsKept(db, 10, 5);
}
