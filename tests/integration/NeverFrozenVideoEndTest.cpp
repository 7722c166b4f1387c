// A video test whose stream is named by a host that the name server never
// answers ends at once however it is ended, and the application then exits
// at once: nothing of the test waits for the name server, neither the end
// nor the application's teardown. Each row runs the video test in a child
// process (plenvix-ending-child: the application as main() runs it, the
// test started from the function entry: the real screen, task and probe) inside a test namespace
// whose only name server is the DNS stand-in, which never answers
// silent.plenvix.test; the system resolver waits for it as for a dead name
// server (5 s, twice).
//   - SIGTERM and the window's close 2 s in, while the stream's size is
//     asked (the first video has not started yet);
//   - "返回" 2 s in, in the same phase, where the screen offers no stop
//     item yet: it is a stop;
//   - the stop item while the player opens the stream (the size request
//     has given up by then: the name server's wait is 3 s here), then the
//     window closed.
// Each ends the test within half a second, the process exits within one
// second of the signal or the close, and no task or session row is left
// without an end time; nothing of the run is stored (a cancelled run is
// deleted: it stored no result; the plan stored cancelled).
#include "NeverFrozenChild.h"

#include "NamespacePeers.h"
#include "PeerNamespaceSetUp.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace plenvix::test;
using namespace neverfrozen;

namespace {

struct EndRow {
    ExitCase end; // after "shown" (stop: after "running", the stop item's "停止测试")
    const char* resolverOptions;
};

// After "返回" the window is closed 1.5 s later, so that the plan runner's
// deletion has run; after the stop item at once.
const EndRow kRows[] = {
    {{"SIGTERM while the size is asked", Ending::Signal, "shown", 2000}, "timeout:5 attempts:2"},
    {{"the window closed while the size is asked", Ending::CloseWindow, "shown", 2000}, "timeout:5 attempts:2"},
    {{"返回 before the first video started", Ending::Back, "shown", 2000, Ending::CloseWindow, 1500},
     "timeout:5 attempts:2"},
    {{"the stop item while the player opens the stream", Ending::Stop, "running", 500, Ending::CloseWindow, 0},
     "timeout:3 attempts:1"},
};

} // namespace

TEST(NeverFrozen, VideoTestByASilentNameEndsAtOnceAndTheApplicationExitsWithinASecond)
{
    for (const EndRow& row : kRows) {
        SCOPED_TRACE(row.end.name);
        std::unique_ptr<PeerNamespace> ns;
        openPeerNamespace(ns, QStringLiteral("vidend"),
                          {.nameServers = {QStringLiteral("127.0.0.1")}, .dns = QStringList{}, .enter = false});
        if (!ns)
            return;
        // The resolver waits for a name server that does not answer as the
        // system's defaults (or the row) say.
        QFile conf(QStringLiteral("/etc/netns/%1/resolv.conf").arg(ns->name()));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        conf.write(QByteArray("nameserver 127.0.0.1\noptions ") + row.resolverOptions + '\n');
        conf.close();

        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        EndingChild app;
        ASSERT_TRUE(app.start({QStringLiteral("10"), QStringLiteral("http://silent.plenvix.test:8554/clip.mp4")},
                              home.path(), {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"),
                                            ns->name()}));
        QString title;
        endAndExit(app, row.end, &title);
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(title == QStringLiteral("测试取消") || title == QStringLiteral("gone"))
            << "the screen shows the cancel: " << title.toStdString();

        const QString db = home.path() + QStringLiteral("/Documents/data.sqlite");
        expectNoOpenRows(db);
        EXPECT_EQ(countIn(db, "select count(*) from Task_Manager"), 0) << "the cancelled run stored nothing and leaves no row";
        EXPECT_EQ(queryValue(db, "select count(*) from Report_MedioRate").value_or(QStringLiteral("0")),
                  QStringLiteral("0"));
        EXPECT_EQ(queryValue(db, "select planState from plan_config").value_or(QString()), QStringLiteral("3"))
            << "the plan is stored cancelled";
    }
}
