// A record's commit after its row was removed: the records a run writes
// (task, session, result and plan rows) and a dictionary-backed log, each in
// a fresh database. A record never stored (new, or whose load found nothing,
// or holding an id this database never gave) is inserted; one whose row was
// stored and then deleted, by itself or by any other statement, is not
// stored again: a late commit after a stop's clean-up brings nothing back.
#include "FreshDatabase.h"

#include "core/NQSpeedTestLog.h"
#include "engine/NQSessionManager.h"
#include "engine/NQTaskManager.h"
#include "reports/NQPlanConfig.h"
#include "reports/NQReportPing.h"
#include "reports/NQReportTraceRoute.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using Make = std::function<std::unique_ptr<NQDbTableClass>()>;

template <class T>
Make maker()
{
    return [] { return std::unique_ptr<NQDbTableClass>(std::make_unique<T>()); };
}

class CommitAfterRemove : public FreshDatabase {
protected:
    int rows(const NQDbTableClass& record)
    {
        return db().rowCount(QStringLiteral("select count(*) from %1").arg(record.getTableName()));
    }
    int rowsWithId(const NQDbTableClass& record, int id)
    {
        return db().rowCount(QStringLiteral("select count(*) from %1 where _id=?").arg(record.getTableName()), {id});
    }
};

} // namespace

TEST_F(CommitAfterRemove, OnlyARecordNeverStoredIsInsertedByItsCommit)
{
    const struct {
        const char* name;
        Make make;
    } kinds[] = {
        {"task", maker<NQTaskManager>()},
        {"session", maker<NQSessionManager>()},
        {"traceroute result", maker<NQReportTraceRoute>()},
        {"ping result", maker<NQReportPing>()},
        {"plan", maker<NQPlanConfig>()},
    };
    struct Case {
        const char* name;
        // Brings the record (made fresh) to the state before its commit;
        // `other` is a second fresh record of the same table.
        std::function<void(NQDbTableClass& record, NQDbTableClass& other)> before;
        int rowsAfter;     // rows of the table after the commit
        bool keepsItsRow;  // the record's own id is a row after the commit
    };
    const Case cases[] = {
        {"never stored", [](NQDbTableClass&, NQDbTableClass&) {}, 1, true},
        {"stored, then committed again", [](NQDbTableClass& r, NQDbTableClass&) { r.commit(); }, 1, true},
        {"stored, removed by itself",
         [](NQDbTableClass& r, NQDbTableClass&) {
             r.commit();
             r.remove();
         },
         0, false},
        {"stored, removed by another statement",
         [](NQDbTableClass& r, NQDbTableClass& other) {
             r.commit();
             other.removeWithAppendSql(QStringLiteral("where _id = ?"), {r._id()});
         },
         0, false},
        {"stored, the whole table emptied",
         [](NQDbTableClass& r, NQDbTableClass& other) {
             r.commit();
             other.commit();
             other.removeAll();
         },
         0, false},
        {"stored, removed, a later row kept",
         [](NQDbTableClass& r, NQDbTableClass& other) {
             r.commit();
             other.commit();
             r.remove();
         },
         1, false},
        {"loaded, then removed elsewhere",
         [](NQDbTableClass& r, NQDbTableClass& other) {
             other.commit();
             r.moveTosql(QStringLiteral("_id = ?"), {other._id()});
             other.remove();
         },
         0, false},
        {"a load that found nothing",
         [](NQDbTableClass& r, NQDbTableClass&) { r.moveTosql(QStringLiteral("_id = ?"), {4711}); }, 1, true},
        {"an id this database never gave",
         [](NQDbTableClass& r, NQDbTableClass&) { r.set_id(4711); }, 1, true},
    };
    for (const auto& kind : kinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
            const std::unique_ptr<NQDbTableClass> record = kind.make();
            const std::unique_ptr<NQDbTableClass> other = kind.make();
            other->removeAll();
            c.before(*record, *other);
            const int idBefore = record->_id();
            record->commit();
            EXPECT_EQ(rows(*record), c.rowsAfter);
            EXPECT_EQ(record->_id() > 0 && rowsWithId(*record, record->_id()) == 1, c.keepsItsRow);
            if (!c.keepsItsRow) {
                EXPECT_EQ(record->_id(), idBefore) << "the record keeps the id of its removed row";
                // Nor does a second late commit, or the update alone, bring it back.
                record->commit();
                record->update();
                EXPECT_EQ(rows(*record), c.rowsAfter);
                EXPECT_EQ(rowsWithId(*record, idBefore), 0);
            }
            other->removeAll();
        }
    }
}

// The dictionary-backed records follow the same rule.
TEST_F(CommitAfterRemove, DictionaryRecordsToo)
{
    const auto count = [this] { return db().rowCount(QStringLiteral("select count(*) from Speed_Test_Log")); };
    NQSpeedTestLog log;
    log.setRATE(QStringLiteral("12"));
    log.commit();
    ASSERT_EQ(count(), 1);
    const int id = log.rowid();
    ASSERT_GT(id, 0);
    log.setRATE(QStringLiteral("13"));
    log.commit();
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(log.rowid(), id);

    db().execSql(QStringLiteral("delete from Speed_Test_Log where rowid=?"), {id});
    log.commit();
    EXPECT_EQ(count(), 0) << "a removed log row came back";

    NQSpeedTestLog fresh;
    fresh.commit();
    EXPECT_EQ(count(), 1);
    EXPECT_GT(fresh.rowid(), id);

    NQSpeedTestLog fromElsewhere; // an id this database never gave
    fromElsewhere.setRowid(4711);
    fromElsewhere.commit();
    EXPECT_EQ(count(), 2);
}
