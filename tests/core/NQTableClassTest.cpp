#include "FreshDatabase.h"

#include "core/NQSpeedTestLog.h"

namespace {
using DictionaryRecord = FreshDatabase;
}

TEST_F(DictionaryRecord, NewLogIsInsertedWithItsStartingTextsThenUpdatedInPlace)
{
    observe();
    NQSpeedTestLog log;
    EXPECT_EQ(seen(), (QStringList{"create table if not exists Speed_Test_Log ( rowid integer primary key autoincrement, "
                                   "wsno, taskId, upload, beginSignalId, endSignalId, recTime, imei, imsi, TSIP, ISUP, RATE, R0, R1)"}));
    EXPECT_EQ(log.rowid(), -1);
    EXPECT_EQ(log.taskId(), -1);
    EXPECT_FALSE(log.upload());

    clearSeen();
    log.commit();
    EXPECT_EQ(seen(), (QStringList{
        "insert into Speed_Test_Log (wsno,taskId,upload,beginSignalId,endSignalId,recTime,imei,imsi,TSIP,ISUP,RATE,R0,R1) "
        "values (?,?,?,?,?,?,?,?,?,?,?,?,?) returning *",
    }));
    EXPECT_EQ(log.rowid(), 1);

    // The untyped columns hold the texts of the starting values.
    const auto row = db().query("select typeof(taskId) as t, * from Speed_Test_Log", 0);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->value("t").toString(), "text");
    const QVariantMap expected{{"wsno", ""}, {"taskId", "-1"}, {"upload", "0"}, {"beginSignalId", "-1"},
                               {"endSignalId", "-1"}, {"recTime", ""}, {"imei", ""}, {"imsi", ""},
                               {"TSIP", ""}, {"ISUP", "0"}, {"RATE", ""}, {"R0", ""}, {"R1", ""}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(row->value(it.key()).toString(), it.value().toString()) << it.key().toStdString();

    // Read back through the typed accessors after the reload.
    EXPECT_EQ(log.taskId(), -1);
    EXPECT_FALSE(log.ISUP());
    EXPECT_EQ(log.wsno(), "");

    log.setRATE("1024");
    log.setISUP(true);
    log.setTaskId(17);
    log.setImsi("O'Brien");
    clearSeen();
    log.commit();
    EXPECT_EQ(seen(), (QStringList{
        "select count(*) from Speed_Test_Log where rowid=?",
        "update Speed_Test_Log set wsno = ?,taskId = ?,upload = ?,beginSignalId = ?,endSignalId = ?,recTime = ?,"
        "imei = ?,imsi = ?,TSIP = ?,ISUP = ?,RATE = ?,R0 = ?,R1 = ? where rowid=?",
    }));
    EXPECT_EQ(db().rowCount("select count(*) from Speed_Test_Log"), 1);
    NQSpeedTestLog other;
    other.moveToLast();
    EXPECT_EQ(other.rowid(), 1);
    EXPECT_EQ(other.RATE(), "1024");
    EXPECT_TRUE(other.ISUP());
    EXPECT_EQ(other.taskId(), 17);
    EXPECT_EQ(other.imsi(), "O'Brien");
    EXPECT_EQ(other.toReportStr(), "");
}

TEST_F(DictionaryRecord, EachNewLogGetsItsOwnRowAndMissingTextsStoreAsNullText)
{
    NQSpeedTestLog first;
    first.commit();
    NQSpeedTestLog second;
    second.setR0(QString());
    second.commit();
    EXPECT_EQ(second.rowid(), 2);
    EXPECT_EQ(db().rowCount("select count(*) from Speed_Test_Log where R0 = '(null)'"), 1);

    // moveToLast on the table merges the last row, rowid included.
    NQSpeedTestLog reader;
    reader.moveToLast();
    EXPECT_EQ(reader.rowid(), 2);
    EXPECT_EQ(reader.R0(), "(null)");
}

TEST_F(DictionaryRecord, RejectedInsertLeavesTheRecordUnstored)
{
    NQSpeedTestLog good;
    good.commit();
    ASSERT_TRUE(db().execSql("create trigger refuse before insert on Speed_Test_Log when NEW.RATE = 'bad' "
                             "begin select raise(abort, 'refused'); end"));
    NQSpeedTestLog bad;
    bad.setRATE("bad");
    bad.commit();
    EXPECT_EQ(bad.rowid(), -1);
    EXPECT_EQ(bad.RATE(), "bad");
    EXPECT_EQ(db().rowCount("select count(*) from Speed_Test_Log"), 1);
}
