#include "FreshDatabase.h"

#include "core/NQDbTableClass.h"

#include <QSet>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace {

// A record with one int and one text column; the int must not be negative,
// so a negative value makes SQLite reject the insert.
class SampleRecord : public NQDbTableClass {
public:
    SampleRecord()
    {
        tableName = QStringLiteral("Sample_Record");
        createTable();
    }
    int a = 0;
    QString b;

protected:
    void createTableFields(QString& sql) const override
    {
        NQDbTableClass::createTableFields(sql);
        sql += QStringLiteral("a int CHECK(a >= 0),b text)");
    }
    void appendFields(QStringList& fields) const override { fields << "a" << "b"; }
    void appendValues(SqlValues& values) const override { values << a << b; }
    void setValues(const QVariantMap& row) override
    {
        NQDbTableClass::setValues(row);
        a = intOf(row, "a");
        b = textOf(row, "b");
    }
};

class RecordBase : public FreshDatabase {
protected:
    // Stores a row through a fresh record and returns its id.
    int store(int a, const QString& b)
    {
        SampleRecord r;
        r.a = a;
        r.b = b;
        r.commit();
        return r._id();
    }
};

} // namespace

TEST_F(RecordBase, CommitOfANewRecordInsertsAndReadsItBackThenUpdates)
{
    SampleRecord r;
    EXPECT_EQ(r._id(), -1);
    r.a = 1;
    r.b = "x";
    observe();
    r.commit();
    // A record never stored has no row to look for, and the new row comes
    // back from the insert itself.
    EXPECT_EQ(seen(), (QStringList{
        "insert into Sample_Record (a,b) values (?,?) returning *",
    }));
    EXPECT_EQ(r._id(), 1);

    r.b = "y";
    clearSeen();
    r.commit();
    EXPECT_EQ(seen(), (QStringList{
        "select count(*) from Sample_Record where _id=?",
        "update Sample_Record  set a=?,b=? where _id=?",
    }));
    EXPECT_EQ(r.rowCount(), 1);
    SampleRecord loaded;
    loaded.moveToPosition(0);
    EXPECT_EQ(loaded._id(), 1);
    EXPECT_EQ(loaded.b, "y");
}

TEST_F(RecordBase, MakingARecordCreatesItsTableOnceAndAgainAfterItWasDropped)
{
    const QString create = "create table if not exists Sample_Record (_id integer primary key autoincrement,a int CHECK(a >= 0),b text)";
    observe();
    SampleRecord r;
    EXPECT_EQ(seen(), (QStringList{create}));
    EXPECT_TRUE(db().columnExists("b", "Sample_Record"));
    // Every later record of the table runs no statement at all.
    clearSeen();
    SampleRecord again;
    EXPECT_EQ(seen(), QStringList{});

    // A table dropped by a statement of ours, or behind our back (another
    // connection), is made again by the next record.
    ASSERT_TRUE(db().execSql("drop table Sample_Record"));
    clearSeen();
    EXPECT_EQ(store(1, "a"), 1);
    EXPECT_EQ(seen().value(0), create);
    db().withConnection([](sqlite3*) {});
    clearSeen();
    SampleRecord third;
    EXPECT_EQ(seen(), (QStringList{create}));
    {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(db().path().toUtf8().constData(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "drop table Sample_Record", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
    }
    SampleRecord lost;
    lost.a = 2;
    EXPECT_FALSE(lost.insert()); // the insert finds no table ...
    EXPECT_EQ(store(3, "c"), 1); // ... and the next record makes it again
}

TEST_F(RecordBase, IdsAreNeverReused)
{
    EXPECT_EQ(store(1, "a"), 1);
    EXPECT_EQ(store(2, "b"), 2);
    EXPECT_EQ(store(3, "c"), 3);
    SampleRecord r;
    r.moveToLast();
    ASSERT_EQ(r._id(), 3);
    r.remove();
    EXPECT_EQ(store(4, "d"), 4);
    r.removeAll();
    EXPECT_EQ(r.rowCount(), 0);
    EXPECT_EQ(store(5, "e"), 5);
}

TEST_F(RecordBase, LoadPastTheEndClearsTheRecordAndCommitInserts)
{
    store(1, "a");
    store(2, "b");
    SampleRecord r;
    r.moveToPosition(1);
    EXPECT_EQ(r._id(), 2);
    EXPECT_EQ(r.a, 2);
    r.moveToPosition(2);
    EXPECT_EQ(r._id(), 0);
    EXPECT_EQ(r.a, 0);
    EXPECT_TRUE(r.b.isNull());
    r.a = 9;
    r.b = "new";
    r.commit();
    EXPECT_EQ(r._id(), 3);
    EXPECT_EQ(r.rowCount(), 3);

    r.moveToPosition(-1);
    EXPECT_EQ(r._id(), 0);
}

TEST_F(RecordBase, MoveToLastOnAnEmptyTableLoadsNothing)
{
    SampleRecord r;
    r.a = 5;
    r.b = "kept?";
    r.moveToLast();
    EXPECT_EQ(r._id(), 0);
    EXPECT_EQ(r.a, 0);
    EXPECT_TRUE(r.b.isNull());
}

TEST_F(RecordBase, SelectPositionIsTheSelectedRowsIdOrMinusOne)
{
    store(1, "a");
    store(2, "b");
    SampleRecord r;
    r.addColumn("isSelect", 0);
    EXPECT_EQ(r.getSelectPosition(), -1);
    EXPECT_EQ(r._id(), 0);
    ASSERT_TRUE(db().execSql("update Sample_Record set isSelect=1 where _id=2"));
    EXPECT_EQ(r.getSelectPosition(), 2);
    EXPECT_EQ(r.b, "b");
    EXPECT_EQ(r.getPositionWithSql("AND a = ?", {1}), -1);
    EXPECT_EQ(r.getPositionWithSql("AND a = ?", {2}), 2);
}

TEST_F(RecordBase, AddColumnRunsOnceAndOldRowsHoldNull)
{
    store(1, "a");
    SampleRecord r;
    observe();
    r.addColumn("extra", QStringLiteral("default"));
    r.addColumn("EXTRA", QStringLiteral("default"));
    r.addColumn("b", QStringLiteral("default"));
    EXPECT_EQ(seen(), (QStringList{"ALTER TABLE Sample_Record ADD COLUMN extra text"}));
    const QList<QVariantMap> rows = r.getArray();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.at(0).contains("extra"));
    EXPECT_FALSE(rows.at(0).value("extra").isValid());
    EXPECT_TRUE(NQDbTableClass::textOf(rows.at(0), "extra").isNull());
}

TEST_F(RecordBase, MissingTextIsStoredAsNullText)
{
    store(1, QString());
    EXPECT_EQ(db().rowCount("select count(*) from Sample_Record where b = '(null)'"), 1);
    store(2, QStringLiteral("")); // an empty text stays empty
    EXPECT_EQ(db().rowCount("select count(*) from Sample_Record where b = ''"), 1);
}

// A removed row stays removed: a later commit of its record (a late end
// after a stop's clean-up) does not store it again.
TEST_F(RecordBase, RemoveThenCommitDoesNotStoreItAgain)
{
    SampleRecord r;
    r.a = 3;
    r.b = "again";
    r.commit();
    const int first = r._id();
    r.remove();
    EXPECT_EQ(r.rowCount(), 0);
    EXPECT_EQ(r._id(), first);
    EXPECT_EQ(r.b, "again");
    r.commit();
    EXPECT_EQ(r._id(), first);
    EXPECT_EQ(r.rowCount(), 0);
    EXPECT_EQ(store(4, "d"), first + 1) << "ids are still never reused";
}

TEST_F(RecordBase, QuotesAndPlaceholdersInValuesRoundTrip)
{
    for (const QString& value : {QStringLiteral("O'Brien"), QStringLiteral("'); delete from Sample_Record; --"),
                                 QStringLiteral("?"), QStringLiteral("%1 %@ %d"), QStringLiteral("中国移动")}) {
        const int id = store(1, value);
        SampleRecord r;
        r.moveTosql("_id = ?", {id});
        EXPECT_EQ(r._id(), id);
        EXPECT_EQ(r.b, value);
        EXPECT_EQ(r.getConfigArrar(value).size(), 0); // no Name column: the list is empty
    }
    SampleRecord r;
    EXPECT_EQ(r.rowCount(), 5);
}

TEST_F(RecordBase, RejectedInsertNeverTakesOverAnotherRow)
{
    store(1, "first");
    store(2, "second");
    SampleRecord bad;
    bad.a = -1; // breaks the CHECK constraint
    bad.b = "bad";
    bad.commit();
    EXPECT_EQ(bad._id(), -1);
    EXPECT_EQ(bad.b, "bad");
    EXPECT_EQ(bad.rowCount(), 2);

    // A record emptied by a failed load stays empty too.
    bad.moveToPosition(10);
    bad.a = -5;
    bad.b = "bad";
    bad.commit();
    EXPECT_EQ(bad._id(), 0);
    EXPECT_EQ(bad.rowCount(), 2);

    // Once valid it is stored under a fresh id.
    bad.a = 5;
    bad.commit();
    EXPECT_EQ(bad._id(), 3);
}

TEST_F(RecordBase, ConcurrentCommitsAllLandWithDistinctIds)
{
    SampleRecord{}; // the table
    constexpr int kThreads = 4;
    constexpr int kEach = 30;
    std::vector<std::thread> threads;
    std::vector<std::vector<std::pair<int, int>>> stored(kThreads); // (id, a)
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &stored] {
            for (int k = 0; k < kEach; ++k) {
                SampleRecord r;
                r.a = t * 1000 + k;
                r.b = QStringLiteral("thread %1").arg(t);
                r.commit();
                stored[t].push_back({r._id(), r.a});
                // A second commit updates the record's own row.
                r.b += QStringLiteral(" updated");
                r.commit();
            }
        });
    }
    for (auto& th : threads)
        th.join();

    SampleRecord check;
    EXPECT_EQ(check.rowCount(), kThreads * kEach);
    QSet<int> ids;
    for (const auto& list : stored)
        for (const auto& [id, a] : list) {
            ids.insert(id);
            check.moveTosql("_id = ?", {id});
            EXPECT_EQ(check.a, a) << "record took over the row " << id;
            EXPECT_TRUE(check.b.endsWith(" updated"));
        }
    EXPECT_EQ(ids.size(), kThreads * kEach);
}

TEST_F(RecordBase, CountersAndListsLeaveTheRecordAlone)
{
    store(1, "a");
    store(2, "b");
    store(3, "b");
    SampleRecord r;
    r.a = 42;
    EXPECT_EQ(r.rowCount(), 3);
    EXPECT_EQ(r.rowCountWith("b = ?", {QStringLiteral("b")}), 2);
    EXPECT_EQ(r.getArrayWithParm("a >= ?", {2}).size(), 2);
    EXPECT_EQ(r.queryBSArray("select * from Sample_Record where a = ?", {3}).size(), 1);
    EXPECT_EQ(r._id(), -1);
    EXPECT_EQ(r.a, 42);
    r.removeWithAppendSql("where b = ?", {QStringLiteral("b")});
    EXPECT_EQ(r.rowCount(), 1);
}
