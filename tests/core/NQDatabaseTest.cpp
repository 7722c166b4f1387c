#include "FreshDatabase.h"

#include "platform/foundation/AppPaths.h"

#include <QFileInfo>
#include <QSet>
#include <atomic>
#include <future>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace {

class Store : public FreshDatabase {
protected:
    // A table t with three rows named one, two, three (ids 1..3).
    void fillThree()
    {
        ASSERT_TRUE(db().execSql("create table t (_id integer primary key autoincrement, name text, n int)"));
        for (const char* name : {"one", "two", "three"})
            ASSERT_GT(db().insertSql("insert into t (name, n) values (?, ?)", {QString::fromUtf8(name), 7}), 0);
    }
};

} // namespace

TEST_F(Store, FileIsCreatedAtFirstOperationAndStartsEmpty)
{
    EXPECT_EQ(db().path(), m_path);
    EXPECT_EQ(db().rowCount("select count(*) from sqlite_master"), 0);
    EXPECT_TRUE(QFileInfo::exists(m_path));

    // Without a path the store lives in "data.sqlite" of the documents folder.
    db().reopen();
    EXPECT_EQ(db().path(), AppPaths::documentPath("data.sqlite"));
    db().reopen(m_path);
}

TEST_F(Store, QueryPicksTheRowAtItsPositionOrNothing)
{
    fillThree();
    struct Case { int n; const char* expected; };
    const Case cases[] = {{-1, nullptr}, {0, "one"}, {1, "two"}, {2, "three"}, {3, nullptr}, {100, nullptr}};
    for (const Case& c : cases) {
        const auto row = db().query("select * from t", c.n);
        if (!c.expected) {
            EXPECT_FALSE(row.has_value()) << c.n;
        } else {
            ASSERT_TRUE(row.has_value()) << c.n;
            EXPECT_EQ(row->value("name").toString(), QString::fromUtf8(c.expected)) << c.n;
        }
    }
    EXPECT_FALSE(db().query("select * from t where 0", 0).has_value());
}

TEST_F(Store, RowsKeepEveryColumnAndNullEntries)
{
    fillThree();
    ASSERT_TRUE(db().execSql("insert into t (name) values (NULL)"));
    const auto row = db().query("select * from t", 3);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->keys(), (QStringList{"_id", "n", "name"}));
    EXPECT_FALSE(row->value("name").isValid());
    EXPECT_FALSE(row->value("n").isValid());
    EXPECT_EQ(row->value("_id").toLongLong(), 4);
}

TEST_F(Store, CountsReadColumnZeroAndGiveZeroForNoRowOrNull)
{
    fillThree();
    struct Case { const char* sql; int expected; };
    const Case cases[] = {
        {"select count(*) from t", 3},
        {"select count(*) from t where name = 'none'", 0},
        {"select sum(n) from t where name = 'none'", 0},   // SUM over no rows is NULL
        {"select n from t where 0", 0},                    // no row at all
        {"select sum(n) from t", 21},
        {"select '12abc'", 12},                            // text by its leading digits
        {"select 3.9", 3},
        {"select 99999999999", 2147483647},                // saturates
        {"select count(*) from missing_table", 0},         // failure reads as no row
    };
    for (const Case& c : cases)
        EXPECT_EQ(db().rowCount(QString::fromUtf8(c.sql)), c.expected) << c.sql;
}

TEST_F(Store, ListsAreEmptyNeverMissing)
{
    ASSERT_TRUE(db().execSql("create table t (_id integer primary key autoincrement, name text)"));
    EXPECT_TRUE(db().queryArray("select * from t").isEmpty());
    EXPECT_TRUE(db().queryArray("select * from missing_table").isEmpty());
    for (const char* name : {"one", "two", "three"})
        ASSERT_TRUE(db().execSql("insert into t (name) values (?)", {QString::fromUtf8(name)}));
    const QList<QVariantMap> rows = db().queryArray("select * from t");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0).value("name").toString(), "one");
    EXPECT_EQ(rows.at(2).value("name").toString(), "three");
}

TEST_F(Store, FailingStatementChangesNothingAndTheNextOneWorks)
{
    fillThree();
    EXPECT_FALSE(db().execSql("insert into missing_table (a) values (1)"));
    EXPECT_FALSE(db().execSql("this is not sql"));
    EXPECT_FALSE(db().execSql("insert into t (name) values (?)", {})); // parameter missing
    EXPECT_EQ(db().insertSql("insert into t (nope) values (?)", {1}), -1);
    EXPECT_FALSE(db().query("select * from missing_table", 0).has_value());
    EXPECT_FALSE(db().columnExists("name", "missing_table"));
    EXPECT_EQ(db().rowCount("select count(*) from t"), 3);

    EXPECT_TRUE(db().execSql("insert into t (name) values (?)", {QStringLiteral("four")}));
    EXPECT_EQ(db().rowCount("select count(*) from t"), 4);
}

TEST_F(Store, ValuesAreBoundNeverPastedIn)
{
    fillThree();
    const QString nasty = QStringLiteral("x'); drop table t; -- O'Brien ? %1 \"q\"");
    ASSERT_GT(db().insertSql("insert into t (name) values (?)", {nasty}), 0);
    EXPECT_EQ(db().rowCount("select count(*) from t where name = ?", {nasty}), 1);
    EXPECT_EQ(db().rowCount("select count(*) from t"), 4);
    EXPECT_TRUE(db().columnExists("NAME", "t")); // names without regard to case
    EXPECT_FALSE(db().columnExists("other", "t"));
}

TEST_F(Store, StatementsFromSeveralThreadsAreAllApplied)
{
    ASSERT_TRUE(db().execSql("create table t (_id integer primary key autoincrement, who int, k int)"));
    constexpr int kThreads = 8;
    constexpr int kEach = 40;
    std::vector<std::thread> threads;
    std::vector<std::vector<qint64>> ids(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &ids] {
            for (int k = 0; k < kEach; ++k) {
                ids[t].push_back(db().insertSql("insert into t (who, k) values (?, ?)", {t, k}));
                db().rowCount("select count(*) from t where who = ?", {t});
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(db().rowCount("select count(*) from t"), kThreads * kEach);
    QSet<qint64> distinct;
    for (const auto& list : ids)
        for (qint64 id : list) {
            EXPECT_GT(id, 0);
            distinct.insert(id);
        }
    EXPECT_EQ(distinct.size(), kThreads * kEach);
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(db().rowCount("select count(*) from t where who = ?", {t}), kEach);
}

TEST_F(Store, AnUnopenableFileMakesEveryOperationDoNothing)
{
    db().reopen(plenvix::test::homeDir() + "/no/such/folder/data.sqlite");
    EXPECT_FALSE(db().execSql("create table t (a int)"));
    EXPECT_EQ(db().insertSql("insert into t (a) values (1)"), -1);
    EXPECT_EQ(db().rowCount("select 5"), 0);
    EXPECT_TRUE(db().queryArray("select 5").isEmpty());
    EXPECT_FALSE(db().query("select 5", 0).has_value());
    EXPECT_FALSE(db().columnExists("a", "t"));
    db().reopen(m_path);
    EXPECT_EQ(db().rowCount("select 5"), 5);
}

TEST_F(Store, CommitsGoToAWriteAheadLogThatAnotherConnectionReadsAtOnce)
{
    EXPECT_EQ(db().queryArray("PRAGMA journal_mode").value(0).value("journal_mode").toString(), "wal");
    // 1 = NORMAL: the log is synced at checkpoints, not at every commit.
    EXPECT_EQ(db().rowCount("PRAGMA synchronous"), 1);

    fillThree();
    // A row is out of this process once its statement returned: a second
    // connection (what the next start of the application opens after a
    // crash) sees it while ours is still open.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(m_path.toUtf8().constData(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(other, "select count(*) from t", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 3);
    sqlite3_finalize(count);
    sqlite3_close_v2(other);
}

TEST_F(Store, KeptStatementsFollowChangesOfTheirTable)
{
    fillThree();
    ASSERT_EQ(db().query("select * from t", 0)->keys(), (QStringList{"_id", "n", "name"}));
    EXPECT_TRUE(db().columnExists("name", "t"));
    ASSERT_TRUE(db().execSql("alter table t add column extra text"));
    EXPECT_EQ(db().query("select * from t", 0)->keys(), (QStringList{"_id", "extra", "n", "name"}));
    EXPECT_TRUE(db().columnExists("extra", "t"));
    EXPECT_EQ(db().columns("t"), (QStringList{"_id", "name", "n", "extra"}));

    // Dropped and made again with other columns: the same texts still work.
    ASSERT_TRUE(db().execSql("drop table t"));
    EXPECT_FALSE(db().query("select * from t", 0).has_value());
    ASSERT_TRUE(db().execSql("create table t (_id integer primary key, other text)"));
    ASSERT_GT(db().insertSql("insert into t (other) values (?)", {QStringLiteral("o")}), 0);
    EXPECT_EQ(db().query("select * from t", 0)->keys(), (QStringList{"_id", "other"}));
    EXPECT_TRUE(db().columns("missing_table").isEmpty());

    // More distinct texts than the cache keeps: each still runs correctly.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(db().rowCount(QStringLiteral("select %1 + count(*) from t").arg(i)), i + 1);
    EXPECT_EQ(db().rowCount("select count(*) from t"), 1);
}

TEST_F(Store, TransactionLandsWholeOrNotAtAll)
{
    fillThree();
    const bool committed = db().transaction([](NQSqlBatch& batch) {
        for (const char* name : {"one", "two"})
            EXPECT_EQ(batch.exec("update t set n = n + 1 where name = ?", {QString::fromUtf8(name)}), 1);
        EXPECT_EQ(batch.queryArray("select * from t where n = 8").size(), 2);
        return true;
    });
    EXPECT_TRUE(committed);
    EXPECT_EQ(db().rowCount("select count(*) from t where n = 8"), 2);

    struct Case {
        const char* what;
        bool wanted;
        const char* second;
    };
    const Case cases[] = {
        {"a failing statement", true, "update missing_table set n = 0"},
        {"the work gives up", false, "update t set n = 0 where name = 'two'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(db().transaction([&](NQSqlBatch& batch) {
            EXPECT_EQ(batch.exec("update t set n = 0 where name = 'one'"), 1);
            batch.exec(QString::fromUtf8(c.second));
            return c.wanted;
        }));
        EXPECT_EQ(db().rowCount("select n from t where name = 'one'"), 8);
        EXPECT_EQ(db().rowCount("select n from t where name = 'two'"), 8);
    }
    // The connection is usable again after a rollback.
    EXPECT_TRUE(db().execSql("update t set n = 1"));
    EXPECT_EQ(db().rowCount("select sum(n) from t"), 3);
}

TEST_F(Store, AStatementRunPerRowStaysRightWhileOthersCrowdTheKeptOnes)
{
    // One statement text run for every row of a batch, with many other
    // statements (more than the store keeps prepared) and a pragma between
    // the runs: each run binds its own values and changes its own row.
    ASSERT_TRUE(db().execSql("create table t (_id integer primary key, n int)"));
    for (int i = 1; i <= 300; ++i)
        ASSERT_GT(db().insertSql("insert into t (_id, n) values (?, 0)", {i}), 0);
    const QString perRow = QStringLiteral("update t set n = ? where _id = ?");
    int changed = 0;
    const bool committed = db().transaction([&](NQSqlBatch& batch) {
        for (int i = 1; i <= 300; ++i) {
            changed += batch.exec(perRow, {i * 10, i});
            if (i % 3 == 0) {
                EXPECT_EQ(batch.queryArray(QStringLiteral("select n from t where _id = %1").arg(i)).value(0).value("n"), i * 10);
            }
            if (i % 50 == 0)
                batch.exec(QStringLiteral("PRAGMA user_version = %1").arg(i));
        }
        return true;
    });
    EXPECT_TRUE(committed);
    EXPECT_EQ(changed, 300);
    EXPECT_EQ(db().rowCount("select count(*) from t where n = _id * 10"), 300);
}

TEST_F(Store, PagesHoldTheRowsByColumnInMapOrder)
{
    fillThree();
    const NQRowPage page = db().queryPage("select name, _id, n, name as a from t where _id >= ? order by _id", {2});
    EXPECT_EQ(page.names, QStringList({"_id", "a", "n", "name"}));
    ASSERT_EQ(page.rows.size(), 2);
    EXPECT_EQ(page.rows[0], QVariantList({2, "two", 7, "two"}));
    EXPECT_EQ(page.rows[1], QVariantList({3, "three", 7, "three"}));
    const QList<QVariantMap> maps = db().queryArray("select name, _id, n, name as a from t where _id >= ? order by _id", {2});
    for (qsizetype r = 0; r < maps.size(); ++r)
        EXPECT_EQ(maps[r].values(), page.rows[r]);
    EXPECT_TRUE(db().queryPage("select * from t where _id > 9").rows.isEmpty());
}

TEST_F(Store, RowDigestChangesWithAnyValueOrType)
{
    ASSERT_TRUE(db().execSql("create table d (_id integer primary key, a, b)"));
    struct Case {
        QVariant a;
        QVariant b;
    };
    const Case cases[] = {
        {QVariant(), QVariant()},
        {QStringLiteral(""), QVariant()},
        {QStringLiteral("1"), QVariant()},
        {qint64(1), QVariant()},
        {1.0, QVariant()},
        {QByteArray("1"), QVariant()},
        {QStringLiteral("ab"), QStringLiteral("c")},
        {QStringLiteral("a"), QStringLiteral("bc")},
        {QStringLiteral("中文"), QStringLiteral("\t")},
        // Zero bytes at the end are bytes of the value, not padding.
        {QByteArray("a"), QVariant()},
        {QByteArray("a\0", 2), QVariant()},
        {QByteArray("abcdefgh"), QVariant()},
        {QByteArray("abcdefgh\0", 9), QVariant()},
        {QByteArray("abcdefgh"), QByteArray()},
    };
    QSet<qint64> digests;
    for (const Case& c : cases) {
        const qint64 id = db().insertSql("insert into d (a, b) values (?, ?)", {c.a, c.b});
        ASSERT_GT(id, 0);
        const auto row = db().query("select row_digest(a, b) as h from d where _id = ?", 0, {id});
        ASSERT_TRUE(row.has_value());
        digests.insert(row->value("h").toLongLong());
        // The same values give the same digest.
        EXPECT_EQ(db().query("select row_digest(?, ?) as h", 0, {c.a, c.b})->value("h"), row->value("h"));
    }
    EXPECT_EQ(digests.size(), qsizetype(std::size(cases)));
}

TEST_F(Store, ObserverRunsWithoutTheStoreLock)
{
    fillThree();
    // An observer that uses the store itself (or a lock that another thread
    // holds while it calls the store) must not wait on the store's lock.
    std::atomic<int> nested{0};
    thread_local bool inside = false;
    db().setStatementObserver([this, &nested](const QString&) {
        if (inside)
            return;
        inside = true;
        nested += db().rowCount("select count(*) from t") == 3 ? 1 : 0;
        inside = false;
    });
    auto done = std::async(std::launch::async, [this] {
        db().rowCount("select count(*) from t");
        db().transaction([](NQSqlBatch& batch) { return batch.exec("update t set n = 2") == 3; });
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the observer waited on the store";
    db().setStatementObserver(nullptr);
    EXPECT_EQ(nested.load(), 2);
}
