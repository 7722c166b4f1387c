// A video test whose stream is named by a host that the name server never
// answers ends at once however it is ended, and the application then exits
// at once: nothing of the test waits for the name server, neither the end
// nor the application's teardown. Each row runs the video test in a child
// process (plenvix-videoend-child: the application's frame, the test menu's
// plan runner, the real screen, task and probe) inside a test namespace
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
// deleted, the plan stored cancelled).
#include "NamespacePeers.h"
#include "PeerNamespaceSetUp.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sqlite3.h>

using namespace plenvix::test;

namespace {

constexpr qint64 kEndBoundMs = 500;
constexpr qint64 kExitBoundMs = 1000;

long long monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// One value of a query on the child's database; nothing when the table is
// not there.
std::optional<QString> queryValue(const QString& file, const QString& sql)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return std::nullopt;
    }
    std::optional<QString> value;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        value = QString::fromUtf8(text ? text : "");
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

int count(const QString& file, const QString& sql)
{
    return queryValue(file, sql).value_or(QStringLiteral("0")).toInt();
}

// The child's lines by their first word ("shown", "ended", ...): the time
// and the rest.
struct ChildLines {
    QMap<QString, long long> at;
    QMap<QString, QString> detail;
    void read(QProcess& child)
    {
        while (child.canReadLine()) {
            const QString line = QString::fromUtf8(child.readLine()).trimmed();
            const QStringList words = line.split(QLatin1Char(' '));
            if (words.size() < 2)
                continue;
            at.insert(words[0], words[1].toLongLong());
            detail.insert(words[0], words.mid(2).join(QLatin1Char(' ')));
        }
    }
    bool has(const char* word) const { return at.contains(QString::fromLatin1(word)); }
    long long time(const char* word) const { return at.value(QString::fromLatin1(word), -1); }
};

struct EndRow {
    const char* name;
    const char* end;   // the child's END
    int afterMs;       // after the screen was shown (stop: after "停止测试")
    const char* resolverOptions;
};

const EndRow kRows[] = {
    {"SIGTERM while the size is asked", "signal", 2000, "timeout:5 attempts:2"},
    {"the window closed while the size is asked", "close", 2000, "timeout:5 attempts:2"},
    {"返回 before the first video started", "back", 2000, "timeout:5 attempts:2"},
    {"the stop item while the player opens the stream", "stop", 500, "timeout:3 attempts:1"},
};

} // namespace

TEST(NeverFrozen, VideoTestByASilentNameEndsAtOnceAndTheApplicationExitsWithinASecond)
{
    bool sanitized = false;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    sanitized = true;
#endif
#endif
    for (const EndRow& row : kRows) {
        SCOPED_TRACE(row.name);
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
        QProcess* child = ns->netns().start({videoEndChildExecutable(), home.path(),
                                             QStringLiteral("http://silent.plenvix.test:8554/clip.mp4"),
                                             QString::fromLatin1(row.end), QString::number(row.afterMs)});
        ASSERT_TRUE(child);
        ChildLines lines;
        ASSERT_TRUE(waitFor(
            [&] {
                lines.read(*child);
                return lines.has("shown") || child->state() != QProcess::Running;
            },
            20000))
            << "the video screen was not shown";
        ASSERT_TRUE(lines.has("shown")) << child->readAllStandardOutput().toStdString();

        long long signalAt = -1;
        if (QLatin1String(row.end) == QLatin1String("signal")) {
            spin(row.afterMs);
            signalAt = monotonicMs();
            ASSERT_EQ(::kill(pid_t(child->processId()), SIGTERM), 0);
        }
        ASSERT_TRUE(waitFor(
            [&] {
                lines.read(*child);
                return child->state() != QProcess::Running;
            },
            40000))
            << "the child did not end";
        const long long exitedAt = monotonicMs();
        lines.read(*child);
        EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child->exitCode(), 0);

        ASSERT_TRUE(lines.has("ended")) << "the end never reached the screen";
        const long long endFrom = signalAt >= 0 ? signalAt : lines.time("ending");
        const long long exitFrom = signalAt >= 0 ? signalAt : lines.time("quit");
        EXPECT_TRUE(lines.detail.value(QStringLiteral("ended")) == QStringLiteral("测试取消")
                    || lines.detail.value(QStringLiteral("ended")) == QStringLiteral("gone"))
            << "the screen shows the cancel: " << lines.detail.value(QStringLiteral("ended")).toStdString();
        std::fprintf(stderr, "%s: end %lld ms, exit %lld ms\n", row.name, lines.time("ended") - endFrom,
                     exitedAt - exitFrom);
        if (!sanitized) {
            EXPECT_LT(lines.time("ended") - endFrom, kEndBoundMs) << "from the end to the cancelled test";
            EXPECT_LT(exitedAt - exitFrom, kExitBoundMs) << "from the signal or the close to the process's exit";
        }

        const QString db = home.path() + QStringLiteral("/Documents/data.sqlite");
        EXPECT_EQ(count(db, QStringLiteral("select count(*) from Task_Manager where ifnull(endTime,'')=''")), 0);
        EXPECT_EQ(count(db, QStringLiteral("select count(*) from Session_Manager where ifnull(endTime,'')=''")), 0);
        EXPECT_EQ(count(db, QStringLiteral("select count(*) from Task_Manager")), 0) << "the cancelled run is deleted";
        EXPECT_EQ(count(db, QStringLiteral("select count(*) from Report_MedioRate")), 0);
        EXPECT_EQ(queryValue(db, QStringLiteral("select planState from plan_config")).value_or(QString()),
                  QStringLiteral("3"))
            << "the plan is stored cancelled";
    }
}
