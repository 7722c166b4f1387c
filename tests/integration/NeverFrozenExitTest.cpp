// However a rate test whose target is a host name ends (SIGTERM, closing the
// window, the stop item), it ends within half a second, the application
// then exits within a second, and no task or session row is left without an
// end time, while the name server never answers. Each case runs the
// application as main() runs it, in a child process (plenvix-ending-child:
// the same application object, signal watcher, delegate and exit), inside a
// test namespace whose name server (at the machine's resolver address) is
// the DNS stand-in, silent for the target's name:
//   - an upload by name, 3 s in (its pre-test ping waits on the lookup);
//   - a download by name that fails on its lookup and is followed by the
//     diagnosis plan (ping, DNS and traceroute to the same name), ended
//     while the diagnosis waits; the stop item ends the download itself,
//     1 s in.
// After a stop the application is ended by SIGTERM 1.5 s later: a lookup
// left behind by the stop must not hold its exit either. The exit is timed
// from the request to end (the signal, the window's close) until the
// process has gone; the rows are read from its database afterwards.
#include "NeverFrozenChild.h"

#include "NamespacePeers.h"
#include "NetNamespace.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace plenvix::test;
using namespace neverfrozen;

namespace {

// Runs one case: the child with args inside a namespace whose name server
// never answers, ended as the case says; checks the bounds and the rows.
void runCase(const QString& tag, const QStringList& args, const ExitCase& c)
{
    SCOPED_TRACE(c.name);
    QString why = peerNamespaceUnavailable();
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    NetNamespace phone(tag);
    ASSERT_TRUE(phone.create(&why)) << why.toStdString();
    if (!startSystemNameServerIn(phone, &why))
        GTEST_SKIP() << why.toStdString();
    const QString home = homeDir() + QStringLiteral("/%1-%2").arg(tag).arg(int(c.end));
    QDir(home).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(home));

    EndingChild app;
    {
        // The child is made by this thread: it lives in the namespace.
        const auto inside = phone.enter(&why);
        ASSERT_TRUE(inside) << why.toStdString();
        ASSERT_TRUE(app.start(args, home));
    }
    endAndExit(app, c);
    if (::testing::Test::HasFatalFailure())
        return;

    const QString database = home + QStringLiteral("/Documents/data.sqlite");
    expectNoOpenRows(database);
    // The report lists show the non-silent runs: none without a result.
    EXPECT_EQ(countIn(database,
                      "select count(*) from Task_Manager t where isSilence=0 and not exists "
                      "(select 1 from Report_HttpRate r where r.taskId=t._id)"),
              0)
        << "a listed run without a result";
    // Nothing of the run is left running.
    EXPECT_EQ(countIn(database, "select count(*) from plan_config where planState=1"), 0);
}

// Runs the cases in turn, up to the first that fails fatally or is skipped.
void runCases(const QString& tag, const QStringList& args, std::initializer_list<ExitCase> cases)
{
    for (const ExitCase& c : cases) {
        runCase(tag, args, c);
        if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped())
            return;
    }
}

} // namespace

// An upload to a host whose name the name server never answers, ended 3 s in.
TEST(NeverFrozen, UploadByNameEndsAndTheApplicationExitsWhileTheNameServerIsSilent)
{
    runCases(QStringLiteral("nfexitup"), {QStringLiteral("9"), QStringLiteral("http://silent.plenvix.test/upload")},
             {
                 {"SIGTERM", Ending::Signal, "running", 3000},
                 {"closing the window", Ending::CloseWindow, "running", 3000},
                 {"the stop item", Ending::Stop, "running", 3000},
             });
}

// A download from a host whose name the name server never answers: the
// download fails on its lookup and the diagnosis plan follows, which looks
// the same name up again (ping, DNS, traceroute); ended while the diagnosis
// waits, or stopped during the download.
TEST(NeverFrozen, DownloadByNameWithItsDiagnosisEndsAndTheApplicationExitsWhileTheNameServerIsSilent)
{
    // Any download under 100 Mbit/s is followed by the diagnosis.
    runCases(QStringLiteral("nfexitdn"),
             {QStringLiteral("8"), QStringLiteral("http://silent.plenvix.test/download/1000000"),
              QStringLiteral("100000")},
             {
                 {"SIGTERM during the diagnosis", Ending::Signal, "diagnosis", 300},
                 {"closing the window during the diagnosis", Ending::CloseWindow, "diagnosis", 300},
                 {"the stop item during the download", Ending::Stop, "running", 1000},
             });
}
