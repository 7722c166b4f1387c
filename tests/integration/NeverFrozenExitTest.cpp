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
#include "NeverFrozenSupport.h"

#include "NamespacePeers.h"
#include "NetNamespace.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <sqlite3.h>

using namespace plenvix::test;
using namespace neverfrozen;

namespace {

// From a request to end until the process has gone.
constexpr qint64 kExitBoundMs = 1000;

enum class Ending { Signal, CloseWindow, Stop };

struct ExitCase {
    const char* name;
    Ending end;
    const char* waitFor; // the child's line after which the end is sent
    int afterMs;         // and how long after it
};

// The child application with the moments of the lines it printed.
class ChildApp {
public:
    bool start(const QStringList& args, const QString& home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PLENVIX_HOME"), home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PLENVIX_MODULE_DIR"), QFileInfo(appExecutable()).absolutePath());
        m_process.setProcessEnvironment(env);
        m_clock.start();
        m_process.start(endingChildExecutable(), args);
        return m_process.waitForStarted(10000);
    }
    ~ChildApp()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Reads what has arrived; the moment of each line's first arrival.
    void pump()
    {
        m_process.waitForReadyRead(5);
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            if (!m_seen.contains(line))
                m_seen.insert(line, m_clock.elapsed());
        }
    }
    // The moment line arrived, waiting up to ms for it; -1 when it did not.
    qint64 lineAt(const QString& line, int ms)
    {
        QElapsedTimer waited;
        waited.start();
        while (!m_seen.contains(line) && waited.elapsed() < ms && m_process.state() != QProcess::NotRunning)
            pump();
        pump();
        return m_seen.value(line, -1);
    }
    // Sends the end now; returns its moment.
    qint64 end(Ending how)
    {
        const qint64 at = m_clock.elapsed();
        switch (how) {
        case Ending::Signal:
            ::kill(pid_t(m_process.processId()), SIGTERM);
            break;
        case Ending::CloseWindow:
            m_process.write("close\n");
            break;
        case Ending::Stop:
            m_process.write("stop\n");
            break;
        }
        m_process.waitForBytesWritten(1000);
        return at;
    }
    // The moment the process had gone, waiting up to ms; -1 when it did not.
    qint64 exitedAt(int ms)
    {
        QElapsedTimer waited;
        waited.start();
        while (m_process.state() != QProcess::NotRunning && waited.elapsed() < ms) {
            pump();
            m_process.waitForFinished(5);
        }
        if (m_process.state() != QProcess::NotRunning)
            return -1;
        const qint64 at = m_clock.elapsed();
        pump();
        return at;
    }
    bool exitedNormally() const
    {
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    QString seen() const { return QStringList(m_seen.keys()).join(QStringLiteral(", ")); }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QElapsedTimer m_clock;
    QMap<QString, qint64> m_seen;
};

// One figure of the child's database (read-only, in a connection of its own).
int countIn(const QString& database, const char* statement)
{
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(db, statement, -1, &query, nullptr) == SQLITE_OK && sqlite3_step(query) == SQLITE_ROW)
            count = sqlite3_column_int(query, 0);
        sqlite3_finalize(query);
    }
    sqlite3_close(db);
    return count;
}

bool sanitizedBuild()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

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

    ChildApp app;
    {
        // The child is made by this thread: it lives in the namespace.
        const auto inside = phone.enter(&why);
        ASSERT_TRUE(inside) << why.toStdString();
        ASSERT_TRUE(app.start(args, home));
    }
    const qint64 phase = app.lineAt(QString::fromLatin1(c.waitFor), 60000);
    ASSERT_GE(phase, 0) << "the test reached \"" << c.waitFor << "\" (seen: " << app.seen().toStdString() << ")\n"
                        << app.errors().toStdString();
    spin(c.afterMs);

    const qint64 endSent = app.end(c.end);
    const QString endLine = c.end == Ending::Stop ? QStringLiteral("cancelled") : QStringLiteral("ended");
    const qint64 ended = app.lineAt(endLine, 20000);
    ASSERT_GE(ended, 0) << "the test ended (seen: " << app.seen().toStdString() << ")";
    qint64 exitSent = endSent;
    if (c.end == Ending::Stop) {
        // The rows of the cancelled run go a second after the stop; then
        // the application is ended.
        spin(1500);
        exitSent = app.end(Ending::Signal);
    }
    const qint64 exited = app.exitedAt(30000);
    ASSERT_GE(exited, 0) << "the application exited within 30 s";
    EXPECT_TRUE(app.exitedNormally()) << app.errors().toStdString();
    // The stall bounds hold in the plain build; a sanitizer build runs the
    // code 5-15 times slower.
    if (!sanitizedBuild()) {
        EXPECT_LT(ended - endSent, kEndBoundMs) << "from the request to end to the test's end";
        EXPECT_LT(exited - exitSent, kExitBoundMs) << "from the request to end to the process gone";
    }

    const QString database = home + QStringLiteral("/Documents/data.sqlite");
    EXPECT_EQ(countIn(database, "select count(*) from Task_Manager where ifnull(endTime,'')=''"), 0)
        << "task rows without an end time";
    EXPECT_EQ(countIn(database, "select count(*) from Session_Manager where ifnull(endTime,'')=''"), 0)
        << "session rows without an end time";
    // The report lists show the non-silent runs: none without a result.
    EXPECT_EQ(countIn(database,
                      "select count(*) from Task_Manager t where isSilence=0 and not exists "
                      "(select 1 from Report_HttpRate r where r.taskId=t._id)"),
              0)
        << "a listed run without a result";
    // Nothing of the run is left running.
    EXPECT_EQ(countIn(database, "select count(*) from plan_config where planState=1"), 0);
}

} // namespace

// An upload to a host whose name the name server never answers, ended 3 s in.
TEST(NeverFrozen, UploadByNameEndsAndTheApplicationExitsWhileTheNameServerIsSilent)
{
    const ExitCase cases[] = {
        {"SIGTERM", Ending::Signal, "running", 3000},
        {"closing the window", Ending::CloseWindow, "running", 3000},
        {"the stop item", Ending::Stop, "running", 3000},
    };
    for (const ExitCase& c : cases) {
        runCase(QStringLiteral("nfexitup"), {QStringLiteral("9"), QStringLiteral("http://silent.plenvix.test/upload")},
                c);
        if (HasFatalFailure() || IsSkipped())
            return;
    }
}

// A download from a host whose name the name server never answers: the
// download fails on its lookup and the diagnosis plan follows, which looks
// the same name up again (ping, DNS, traceroute); ended while the diagnosis
// waits, or stopped during the download.
TEST(NeverFrozen, DownloadByNameWithItsDiagnosisEndsAndTheApplicationExitsWhileTheNameServerIsSilent)
{
    const ExitCase cases[] = {
        {"SIGTERM during the diagnosis", Ending::Signal, "diagnosis", 300},
        {"closing the window during the diagnosis", Ending::CloseWindow, "diagnosis", 300},
        {"the stop item during the download", Ending::Stop, "running", 1000},
    };
    for (const ExitCase& c : cases) {
        // Any download under 100 Mbit/s is followed by the diagnosis.
        runCase(QStringLiteral("nfexitdn"),
                {QStringLiteral("8"), QStringLiteral("http://silent.plenvix.test/download/1000000"),
                 QStringLiteral("100000")},
                c);
        if (HasFatalFailure() || IsSkipped())
            return;
    }
}
