// The target and threshold tables: their exact create statements, the key by
// which a server row is stored again, the selection flags and the FTP path.
#include "ConfigTestSupport.h"

#include "config/NQConfigAssistantHttp.h"
#include "config/NQConfigAssistantHttpRate.h"
#include "config/NQConfigAssistantMedia.h"
#include "config/NQDnsConfig.h"
#include "config/NQFtpConfig.h"
#include "config/NQFtpDownloadConfig.h"
#include "config/NQFtpUploadConfig.h"
#include "config/NQHttpConfig.h"
#include "config/NQHttpRateConfig.h"
#include "config/NQMediaConfig.h"
#include "config/NQPingConfig.h"
#include "config/NQRadioCoverageConfig.h"
#include "config/NQSpeedTestConfig.h"
#include "config/NQTraceRouteConfig.h"

#include <functional>

namespace {

const QString kCommon = QStringLiteral(
    "_id integer primary key autoincrement,Name text,ID int,Count int,Timeout int,OneClickTest int,Cycle int,"
    "isSelect int,isSilence int,isCustomer int,customerSelected int,OneClickSelected int,UAcomment text");

QStringList createStatementsOf(const std::function<void()>& make)
{
    QStringList seen;
    NQDatabase::sharedInstance().setStatementObserver([&seen](const QString& sql) {
        if (sql.startsWith(QLatin1String("create table")))
            seen << sql;
    });
    make();
    NQDatabase::sharedInstance().setStatementObserver(nullptr);
    return seen;
}

} // namespace

using ConfigTables = ConfigDbTest;

TEST_F(ConfigTables, EveryTableIsCreatedWithItsExactStatement)
{
    struct Case {
        const char* table;
        std::function<void()> make;
        QStringList statements; // in the order they run
    };
    const QString ftp = QStringLiteral(",DesName text,IP text,Port text,Login text,Password text,TransMode text,"
                                       "FileFullPath text,UploadFileSize text)");
    auto target = [](const char* table, const QString& own) {
        return QStringLiteral("create table if not exists %1 (").arg(QLatin1String(table)) + kCommon + own;
    };
    const QList<Case> cases = {
        {"Ping_Config", [] { NQPingConfig(); },
         {target("Ping_Config", QStringLiteral(",PackageSize text,Loop text,DesName text,Dest text)"))}},
        {"Dns_Config", [] { NQDnsConfig(); },
         {target("Dns_Config", QStringLiteral(",DesName text,Dest text,DnsList text)"))}},
        {"Http_Config", [] { NQHttpConfig(); }, {target("Http_Config", QStringLiteral(",DesName text,Dest text)"))}},
        // The base class's table was made by the case before: each table is
        // checked once per process.
        {"Speed_Test_Config", [] { NQSpeedTestConfig(); },
         {target("Speed_Test_Config", QStringLiteral(",DesName text,Dest text)"))}},
        {"HttpRate_Config", [] { NQHttpRateConfig(); },
         {target("HttpRate_Config",
                 QStringLiteral(",DesName text,Dest text,TransMode text,UploadFileSize text,HttpHeader text)"))}},
        {"Ftp_Config", [] { NQFtpConfig(); }, {target("Ftp_Config", ftp)}},
        {"Ftp_Download_Config", [] { NQFtpDownloadConfig(); }, {target("Ftp_Download_Config", ftp)}},
        {"Ftp_Upload_Config", [] { NQFtpUploadConfig(); }, {target("Ftp_Upload_Config", ftp)}},
        {"Media_Config", [] { NQMediaConfig(); },
         {target("Media_Config", QStringLiteral(",DesName text,Dest text,Duration text)"))}},
        {"TraceRoute_Config", [] { NQTraceRouteConfig(); },
         {target("TraceRoute_Config", QStringLiteral(",DesName text,Dest text,TTL text)"))}},
        {"RadioCoverage_Config", [] { NQRadioCoverageConfig(); },
         {QStringLiteral("create table if not exists RadioCoverage_Config (_id integer primary key autoincrement)")}},
        {"Http_Assistant", [] { NQConfigAssistantHttp(); },
         {QStringLiteral("create table if not exists Http_Assistant (_id integer primary key autoincrement,"
                         "opercode int,delay_3g int,delay_4g int,delay_wifi int)")}},
        {"HttpRate_Assistant", [] { NQConfigAssistantHttpRate(); },
         {QStringLiteral("create table if not exists HttpRate_Assistant (_id integer primary key autoincrement,"
                         "opercode int,dn_3g int,dn_4g int,dn_wifi int)")}},
        {"Media_Assistant", [] { NQConfigAssistantMedia(); },
         {QStringLiteral("create table if not exists Media_Assistant (_id integer primary key autoincrement,"
                         "opercode int,rate_3g int,rate_4g int,rate_wifi int)")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(createStatementsOf(c.make), c.statements) << c.table;
        // The statement runs: the table exists and is empty.
        EXPECT_EQ(count(QStringLiteral("select count(*) from sqlite_master where type='table' and name=?"),
                        {QString::fromLatin1(c.table)}), 1) << c.table;
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1").arg(QLatin1String(c.table))), 0) << c.table;
    }
    EXPECT_EQ(createStatementsOf([] { NQPingConfig(); }), QStringList{}) << "a made table is not checked again";
}

TEST_F(ConfigTables, ServerRowIsStoredAgainByItemIdAndDisplayName)
{
    NQPingConfig first;
    first.setID(11);
    first.setDesName(QStringLiteral("A"));
    first.setDest(QStringLiteral("10.0.0.1"));
    first.setIsSelect(1);
    first.setCustomerSelected(1);
    first.commit();
    ASSERT_GT(first._id(), 0);

    // Built afresh: flags at their initial values clear the stored ones.
    NQPingConfig again;
    again.setID(11);
    again.setDesName(QStringLiteral("A"));
    again.setDest(QStringLiteral("10.0.0.2"));
    again.commit();

    NQPingConfig otherName;
    otherName.setID(11);
    otherName.setDesName(QStringLiteral("B"));
    otherName.commit();
    NQPingConfig otherItem;
    otherItem.setID(12);
    otherItem.setDesName(QStringLiteral("A"));
    otherItem.commit();

    const auto all = rows(QStringLiteral("select * from Ping_Config order by _id"));
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(text(all[0], "Dest"), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(num(all[0], "isSelect"), 0);
    EXPECT_EQ(num(all[0], "customerSelected"), 0);
    EXPECT_EQ(text(all[0], "Name"), QStringLiteral(""));
    EXPECT_EQ(text(all[0], "PackageSize"), QStringLiteral("(null)")) << "a text never set";
    EXPECT_EQ(text(all[1], "DesName"), QStringLiteral("B"));
    EXPECT_EQ(num(all[2], "ID"), 12);

    // An FTP row has no Dest but is keyed the same way.
    NQFtpConfig ftp;
    ftp.setID(30);
    ftp.setDesName(QStringLiteral("ftp down"));
    ftp.setTransMode(QStringLiteral("1"));
    ftp.commit();
    ftp.setFileFullPath(QStringLiteral("/pub/f.bin"));
    NQFtpConfig ftpAgain(ftp);
    ftpAgain.set_id(-1);
    ftpAgain.commit();
    const auto ftpRows = rows(QStringLiteral("select * from Ftp_Config"));
    ASSERT_EQ(ftpRows.size(), 1);
    EXPECT_EQ(text(ftpRows[0], "FileFullPath"), QStringLiteral("/pub/f.bin"));
}

TEST_F(ConfigTables, TextsWithQuotesAndChineseAreStoredIntact)
{
    const QString name = QStringLiteral("O'Brien's \"测试\" 站点; drop table Ping_Config;--");
    NQDnsConfig dns;
    dns.setID(5);
    dns.setName(name);
    dns.setDesName(name);
    dns.setDest(QStringLiteral("例子.测试"));
    dns.commit();
    dns.setDnsList(QStringLiteral("8.8.8.8"));
    dns.commit(); // found again by its quoted key

    NQDnsConfig loaded;
    loaded.moveToSizeValue(name);
    EXPECT_EQ(loaded.Name(), name);
    EXPECT_EQ(loaded.DesName(), name);
    EXPECT_EQ(loaded.Dest(), QStringLiteral("例子.测试"));
    EXPECT_EQ(loaded.DnsList(), QStringLiteral("8.8.8.8"));
    EXPECT_EQ(loaded.serverConfigId(), loaded._id());
    EXPECT_EQ(count(QStringLiteral("select count(*) from Dns_Config")), 1);
}

TEST_F(ConfigTables, OldTableGainsTheCommentColumnAndOldRowsLoadNoComment)
{
    NQDatabase& db = NQDatabase::sharedInstance();
    db.execSql(QStringLiteral("create table Http_Config (_id integer primary key autoincrement,Name text,ID int,"
                              "Count int,Timeout int,OneClickTest int,Cycle int,isSelect int,isSilence int,"
                              "isCustomer int,customerSelected int,OneClickSelected int,DesName text,Dest text)"));
    db.execSql(QStringLiteral("insert into Http_Config (Name,ID,DesName,Dest) values ('old',4,'page','http://a/')"));
    ASSERT_FALSE(db.columnExists(QStringLiteral("UAcomment"), QStringLiteral("Http_Config")));

    NQHttpConfig http;
    EXPECT_TRUE(db.columnExists(QStringLiteral("UAcomment"), QStringLiteral("Http_Config")));
    http.moveToPosition(0);
    EXPECT_EQ(http.Name(), QStringLiteral("old"));
    EXPECT_TRUE(http.UAcomment().isNull());
    EXPECT_EQ(http.Dest(), QStringLiteral("http://a/"));
    // The row is stored again through its key, with a comment now.
    http.setUAcomment(QStringLiteral("ua"));
    http.commit();
    EXPECT_EQ(count(QStringLiteral("select count(*) from Http_Config where UAcomment='ua' and ID=4")), 1);
}

TEST_F(ConfigTables, SelectionFlagsPerDirectionAndOneKeyItem)
{
    auto rate = [](int id, const char* des, const char* mode, int silent) {
        NQHttpRateConfig r;
        r.setID(id);
        r.setName(QStringLiteral("item %1").arg(id));
        r.setDesName(QString::fromLatin1(des));
        r.setTransMode(QString::fromLatin1(mode));
        r.setIsSilence(silent);
        r.setIsSelect(1);
        r.commit();
    };
    rate(1, "down", "1", 0);
    rate(2, "up", "2", 0);
    rate(3, "silent down", "1", 1);

    NQHttpRateConfig table;
    EXPECT_EQ(table.getOneClickId(), 0);
    table.removeAllSelectFlagWithParm(QStringLiteral("isSilence=0 AND TransMode = 1"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from HttpRate_Config where isSelect=1")), 2);
    EXPECT_EQ(count(QStringLiteral("select isSelect from HttpRate_Config where ID=1")), 0);

    // The download selection of the task loader does not see the upload row.
    NQHttpRateConfig first;
    first.moveToSelectWith(QStringLiteral("WHERE isSilence=0 AND isSelect=1 AND TransMode=1"));
    EXPECT_EQ(first._id(), 0) << "no selected download item left";
    first.moveToSelectWith(QStringLiteral("WHERE isSilence=0 AND isSelect=1 AND TransMode=2"));
    EXPECT_EQ(first.ID(), 2);

    NQHttpRateConfig oneKey;
    oneKey.setID(4);
    oneKey.setDesName(QStringLiteral("k"));
    oneKey.setOneClickTest(1);
    oneKey.commit();
    EXPECT_EQ(table.getOneClickId(), 1);

    table.removeAllSelectFlag();
    EXPECT_EQ(count(QStringLiteral("select count(*) from HttpRate_Config where isSelect=1")), 0);
    table.moveToSelectPosition();
    EXPECT_EQ(table._id(), 0);
}

TEST_F(ConfigTables, OnDemandPingRunWithoutTickedTargetHasNoSessions)
{
    NQPingConfig row;
    row.setID(11);
    row.setDesName(QStringLiteral("A"));
    row.setIsSelect(1);
    row.commit();

    NQPingConfig first;
    first.moveToActiveSelect();
    ASSERT_EQ(first.ID(), 11);
    EXPECT_TRUE(first.getActiveSessionArrayWithSql(QStringLiteral("ID = ? AND customerSelected = 1"), {first.ID()})
                    .isEmpty());
    EXPECT_EQ(first.getActiveSessionArray(first.ID()).size(), 1);
}

TEST_F(ConfigTables, FtpPathSplitsIntoDirectoryAndFileName)
{
    struct Case { QString path; QString dir; QString name; };
    const Case cases[] = {
        {QStringLiteral("/pub/test/f.bin"), QStringLiteral("/pub/test/"), QStringLiteral("f.bin")},
        {QStringLiteral("f.bin"), QStringLiteral(""), QStringLiteral("f.bin")},
        {QStringLiteral("pub/dir/"), QStringLiteral("pub/dir/"), QStringLiteral("")},
        {QStringLiteral(""), QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("/文件/测 试.bin"), QStringLiteral("/文件/"), QStringLiteral("测 试.bin")},
    };
    for (const Case& c : cases) {
        NQFtpConfig ftp;
        ftp.setFileFullPath(c.path);
        EXPECT_EQ(ftp.getDownloadRemoteDir(), c.dir) << c.path.toStdString();
        EXPECT_EQ(ftp.getDownloadFileName(), c.name) << c.path.toStdString();
        EXPECT_FALSE(ftp.getDownloadFileName().isNull());
    }
    NQFtpConfig missing;
    EXPECT_EQ(missing.getDownloadRemoteDir(), QStringLiteral(""));
    EXPECT_TRUE(missing.getDownloadFileName().isNull());
}

TEST_F(ConfigTables, ThresholdRowIsKeyedByOperatorCode)
{
    auto store = [](int op, int d3, int d4, int dw) {
        NQConfigAssistantHttp t;
        t.setOpercode(op);
        t.setDelay_3g(d3);
        t.setDelay_4g(d4);
        t.setDelay_wifi(dw);
        t.commit();
    };
    store(3, 8, 4, 2);
    store(3, 9, 5, 3);
    store(1, 7, 6, 5);
    const auto all = rows(QStringLiteral("select * from Http_Assistant order by _id"));
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(num(all[0], "opercode"), 3);
    EXPECT_EQ(num(all[0], "delay_3g"), 9);
    EXPECT_EQ(num(all[0], "delay_wifi"), 3);

    // The diagnosis reads row 0, whatever the operator.
    NQConfigAssistantHttp firstRow;
    firstRow.moveToPosition(0);
    EXPECT_EQ(firstRow.opercode(), 3);
    EXPECT_EQ(firstRow.delay_4g(), 5);

    NQConfigAssistantHttp byCode;
    byCode.moveToOpercodeValue(QStringLiteral("1"));
    EXPECT_EQ(byCode.delay_3g(), 7);

    NQConfigAssistantMedia empty;
    empty.moveToPosition(0);
    EXPECT_EQ(empty.rate_3g(), 0);
    EXPECT_EQ(empty.rate_wifi(), 0);
}
