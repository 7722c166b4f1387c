// The never-frozen tests that end the whole application from outside: the
// application runs in a child process (plenvix-ending-child: started as
// main() starts it, one test started from the function entry), is ended by
// a signal, the window's close, the stop item or "返回", and the time until
// the test has ended and until the process has gone is taken here, from
// this process's clock. Also what those tests read from the child's
// database afterwards.
// Header-only.
#pragma once

#include "NeverFrozenSupport.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <cstdio>
#include <optional>
#include <sqlite3.h>

namespace neverfrozen {

// From a request to end until the process has gone.
constexpr qint64 kExitBoundMs = 1000;

enum class Ending { Signal, CloseWindow, Stop, Back };

struct ExitCase {
    const char* name;
    Ending end;
    const char* waitFor; // the child's line after which the end is sent
    int afterMs;         // and how long after it
    // After a stop or "返回" the application is then ended this way, this
    // long after the run was cancelled (a lookup left behind by the end
    // must not hold the exit either).
    Ending then = Ending::Signal;
    int thenAfterMs = 1500;
};

// The child application with the moments of the lines it printed.
class EndingChild {
public:
    // Starts the child with args and home as its PLENVIX_HOME; launcher
    // (e.g. "ip netns exec NAME") goes before it.
    bool start(const QStringList& args, const QString& home, const QStringList& launcher = {},
               const QMap<QString, QString>& extraEnv = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = extraEnv.begin(); it != extraEnv.end(); ++it)
            env.insert(it.key(), it.value());
        env.insert(QStringLiteral("PLENVIX_HOME"), home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PLENVIX_MODULE_DIR"), QFileInfo(plenvix::test::appExecutable()).absolutePath());
        m_process.setProcessEnvironment(env);
        m_clock.start();
        QStringList command = launcher;
        command << plenvix::test::endingChildExecutable() << args;
        m_process.start(command.takeFirst(), command);
        return m_process.waitForStarted(10000);
    }
    ~EndingChild()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Reads what has arrived; the moment of each line's first arrival, by
    // its first word, and the rest of the line.
    void pump()
    {
        m_process.waitForReadyRead(5);
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            const QString word = line.section(QLatin1Char(' '), 0, 0);
            if (!word.isEmpty() && !m_seen.contains(word)) {
                m_seen.insert(word, m_clock.elapsed());
                m_detail.insert(word, line.section(QLatin1Char(' '), 1));
            }
        }
    }
    // The moment the line arrived, waiting up to ms for it; -1 when it did not.
    qint64 lineAt(const QString& word, int ms)
    {
        QElapsedTimer waited;
        waited.start();
        while (!m_seen.contains(word) && waited.elapsed() < ms && m_process.state() != QProcess::NotRunning)
            pump();
        pump();
        return m_seen.value(word, -1);
    }
    QString detail(const QString& word) const { return m_detail.value(word); }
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
        case Ending::Back:
            m_process.write("back\n");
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
    qint64 pid() const { return m_process.processId(); }
    // This process's clock, on which the lines' moments are taken.
    qint64 now() const { return m_clock.elapsed(); }
    QString seen() const { return QStringList(m_seen.keys()).join(QStringLiteral(", ")); }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QElapsedTimer m_clock;
    QMap<QString, qint64> m_seen;
    QMap<QString, QString> m_detail;
};

inline bool sanitizedBuild()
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

// Waits for the case's phase, ends the run as the case says, then ends the
// application (at once after a signal or a close, later after a stop or
// "返回"), and checks that the run ended within kEndBoundMs, the process
// went within kExitBoundMs and exited normally. The stop item's title when
// the run ended ("gone" when the screen had) goes to *endTitle.
inline void endAndExit(EndingChild& app, const ExitCase& c, QString* endTitle = nullptr)
{
    const qint64 phase = app.lineAt(QString::fromLatin1(c.waitFor), 60000);
    ASSERT_GE(phase, 0) << "the test reached \"" << c.waitFor << "\" (seen: " << app.seen().toStdString() << ")\n"
                        << app.errors().toStdString();
    plenvix::test::spin(c.afterMs);

    const qint64 endSent = app.end(c.end);
    const bool cancelsOnly = c.end == Ending::Stop || c.end == Ending::Back;
    const QString endLine = cancelsOnly ? QStringLiteral("cancelled") : QStringLiteral("ended");
    const qint64 ended = app.lineAt(endLine, 20000);
    ASSERT_GE(ended, 0) << "the test ended (seen: " << app.seen().toStdString() << ")";
    if (endTitle)
        *endTitle = app.detail(endLine);
    qint64 exitSent = endSent;
    if (cancelsOnly) {
        plenvix::test::spin(c.thenAfterMs);
        exitSent = app.end(c.then);
    }
    const qint64 exited = app.exitedAt(30000);
    ASSERT_GE(exited, 0) << "the application exited within 30 s";
    EXPECT_TRUE(app.exitedNormally()) << app.errors().toStdString();
    std::fprintf(stderr, "%s: end %lld ms, exit %lld ms\n", c.name, static_cast<long long>(ended - endSent),
                 static_cast<long long>(exited - exitSent));
    // The stall bounds hold in the plain build; a sanitizer build runs the
    // code 5-15 times slower.
    if (!sanitizedBuild()) {
        EXPECT_LT(ended - endSent, kEndBoundMs) << "from the request to end to the test's end";
        EXPECT_LT(exited - exitSent, kExitBoundMs) << "from the request to end to the process gone";
    }
}

// One value of a query on the child's database (read-only, in a connection
// of its own); nothing when it has no row or the table is not there.
inline std::optional<QString> queryValue(const QString& database, const char* statement)
{
    sqlite3* db = nullptr;
    std::optional<QString> value;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(db, statement, -1, &query, nullptr) == SQLITE_OK && sqlite3_step(query) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
            value = QString::fromUtf8(text ? text : "");
        }
        sqlite3_finalize(query);
    }
    sqlite3_close(db);
    return value;
}

// One figure of the child's database; -1 when it cannot be read.
inline int countIn(const QString& database, const char* statement)
{
    const std::optional<QString> value = queryValue(database, statement);
    return value ? value->toInt() : -1;
}

// The rows an ended run leaves: none without an end time.
inline void expectNoOpenRows(const QString& database)
{
    EXPECT_EQ(countIn(database, "select count(*) from Task_Manager where ifnull(endTime,'')=''"), 0)
        << "task rows without an end time";
    EXPECT_EQ(countIn(database, "select count(*) from Session_Manager where ifnull(endTime,'')=''"), 0)
        << "session rows without an end time";
}

} // namespace neverfrozen
