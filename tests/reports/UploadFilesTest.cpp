// The pieces of the report upload that need no server: the record-file
// writer rule, the request bodies byte for byte, the composition of the
// EOB, BOB and SS files in their order, and the marking of exactly the
// rows that went into a file.
#include "FreshDatabase.h"
#include "ReportTestSupport.h"

#include "core/DefaultsKeys.h"
#include "core/DeviceInfo.h"
#include "core/NQCompression.h"
#include "core/NQUtils.h"
#include "platform/foundation/UserDefaults.h"
#include "reports/NQFeedback0Report.h"
#include "reports/NQFeedbackReport.h"
#include "reports/NQLogUploadBody.h"
#include "reports/NQPlanConfig.h"
#include "reports/NQRadioCoverageReport.h"
#include "reports/NQRecordFile.h"
#include "reports/NQReportDNS.h"
#include "reports/NQReportFTP.h"
#include "reports/NQReportHttp.h"
#include "reports/NQReportHttpRate.h"
#include "reports/NQReportMediaRate.h"
#include "reports/NQReportPing.h"
#include "reports/NQReportTraceRoute.h"
#include "reports/NQScoreReport.h"
#include "reports/NQSilenceLogUploader.h"
#include "reports/NQSpeedTestReport.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>

using namespace reporttest;

namespace {
class UploadFilesTest : public FreshDatabase {
protected:
    void TearDown() override
    {
        UserDefaults::standard().removeObject(DefaultsKeys::PhoneLocationUpload);
        FreshDatabase::TearDown();
    }
    PortGuard radio;
};

int uploadOf(const QString& table, int id)
{
    return NQDatabase::sharedInstance().rowCount(QStringLiteral("select upload from %1 where _id=?").arg(table), {id});
}

QStringList tags(const QByteArray& text)
{
    QStringList out;
    for (const QString& line : QString::fromUtf8(text).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        out << tagOf(line);
    return out;
}

int commitPing(const QString& delay)
{
    NQReportPing ping;
    ping.setRecTime(QStringLiteral("2015-03-04 05:06:07"));
    ping.setDELAY(delay);
    ping.commit();
    return ping._id();
}
} // namespace

TEST_F(UploadFilesTest, WriterDropsNullMarkersAndKeepsEveryByte)
{
    NQRecordFile file(QStringLiteral("ios.bob.gz"), QStringLiteral("bob"));
    file.writeLine(QStringLiteral("A\t(null)\t中文\t(null)(null)x\t\r\n"));
    file.writeLine(QString());
    file.writeLine(QStringLiteral("B\t\r\n"));
    // Markers are taken from the text as written: what their removal joins
    // stays, as does a cut-off one at the end.
    const QString odd = QStringLiteral("((null)null)\t(nul(null)l)\t(null\r\n");
    file.writeLine(odd);
    EXPECT_EQ(file.text(), (QStringLiteral("A\t\t中文\tx\t\r\nB\t\r\n") + QString(odd).remove(QStringLiteral("(null)"))).toUtf8());
    EXPECT_TRUE(file.text().endsWith("(null)\t(null)\t(null\r\n"));
    EXPECT_EQ(NQCompression::inflate(file.gzip(), 1 << 20), file.text());
}

TEST_F(UploadFilesTest, BodiesAreFramedByteForByte)
{
    const QByteArray head = "--WuQ830grN\r\n"
                            "Content-Type:application/X-aims-BusiMsg;charset=\"UTF-8\"\r\n\r\n"
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                            "<BusiMsg>\r\n"
                            "<Auth>5806="
                            + DeviceInfo::getImei().toUtf8()
                            + "</Auth>\r\n"
                              "<LogUploadRequest>\r\n"
                              "<PlanName>SPS_LOG</PlanName>\r\n";
    auto tail = [](const char* logClass, const char* file) {
        return QByteArray("<LogClass>") + logClass + "</LogClass>\r\n<LogSn>1</LogSn>\r\n</LogUploadRequest>\r\n"
               "</BusiMsg>\r\n--WuQ830grN\r\nContent-Type: application/X-aims-OctetFile\r\n"
               "Content-disposition: attachment; filename=\"" + file + "\"\r\n\r\n";
    };
    const QByteArray gz("\x1f\x8b\x08 gzip bytes", 14);
    EXPECT_EQ(NQLogUploadBody::resultsBody(QStringLiteral("eob"), QStringLiteral("ios.eob.gz"), gz),
              head + tail("eob", "ios.eob.gz") + gz + "\r\n--WuQ830grN--\r\n");
    EXPECT_EQ(NQLogUploadBody::resultsBody(QStringLiteral("bob"), QStringLiteral("ios.bob.gz"), gz),
              head + tail("bob", "ios.bob.gz") + gz + "\r\n--WuQ830grN--\r\n");
    // The picture part follows the record file without a line end.
    EXPECT_EQ(NQLogUploadBody::snapshotBody(gz, "PNGDATA"),
              head + tail("ss", "ios.ss.gz") + gz
                  + "--WuQ830grN\r\nContent-Type: application/X-aims-OctetFile\r\n"
                    "Content-disposition: attachment; filename=\"dddd.jpg\"\r\n\r\nPNGDATA\r\n--WuQ830grN--\r\n");

    BusiMsgHeaders results;
    results.append(qMakePair(QByteArray("Content-Type"), QByteArray("multipart/mixed; boundary=WuQ830grN")));
    EXPECT_EQ(NQLogUploadBody::resultsHeaders(), results);
    BusiMsgHeaders snapshot;
    snapshot.append(qMakePair(QByteArray("Connection"), QByteArray("close")));
    snapshot.append(qMakePair(QByteArray("Charset"), QByteArray("UTF-8")));
    snapshot.append(qMakePair(QByteArray("Content-Type"), QByteArray("multipart/mixed; boundary=WuQ830grN")));
    EXPECT_EQ(NQLogUploadBody::snapshotHeaders(), snapshot);
}

TEST_F(UploadFilesTest, FilesHoldTheirHeaderLinesAndPendingRowsInOrder)
{
    NQUtils::setRegistrationUploadStarter(nullptr);
    NQUtils::setPhoneLocationProv(QStringLiteral("广东省"), QStringLiteral("深圳市"), true, false);
    NQSilenceLogUploader& uploader = NQSilenceLogUploader::sharedInstance();
    NQUtils::setRegistrationUploadStarter(nullptr); // no upload from this test

    const int ping = commitPing(QStringLiteral("21"));
    const int sent = commitPing(QStringLiteral("22"));
    NQDatabase::sharedInstance().execSql(QStringLiteral("update Report_Ping set upload=1 where _id=?"), {sent});
    NQReportHttp http;
    http.commit();
    NQPlanConfig plan;
    plan.commit();
    NQFeedbackReport feedback;
    feedback.commit();
    NQSpeedTestReport speed; // goes into no file
    speed.commit();

    const NQRecordFile bob = uploader.GetBobFileHeadStr();
    EXPECT_EQ(tags(bob.text()), (QStringList{"FileInfo", "EX_H3", "RCITY", "EX_ALIVE4", "SILENCE_HTTP4", "SILENCE_PING3"}));
    EXPECT_EQ(headerFields(QString::fromUtf8(bob.text()).section(QStringLiteral("\r\n"), 0, 0)).value(6), QStringLiteral("22"));
    EXPECT_EQ(bob.delivery().ids(QStringLiteral("Report_Ping")), QList<int>{ping});
    EXPECT_EQ(bob.delivery().ids(QStringLiteral("Report_Http")), QList<int>{http._id()});
    ASSERT_TRUE(bob.homeLocation());
    EXPECT_EQ(bob.homeLocation()->city, QStringLiteral("深圳市"));
    // Writing RCITY does not record the location as sent.
    EXPECT_TRUE(NQUtils::phoneLocationToUpload());
    EXPECT_FALSE(QString::fromUtf8(bob.text()).contains(QStringLiteral("(null)")));

    const NQRecordFile eob = uploader.GetEobFileHeadStr();
    EXPECT_EQ(tags(eob.text()), (QStringList{"FileInfo", "EX_H3", "EX_ALIVE4", "EX_CELLMARK", "EX_CRF7", "EX_BTREC"}));
    EXPECT_EQ(headerFields(QString::fromUtf8(eob.text()).section(QStringLiteral("\r\n"), 0, 0)).value(6), QStringLiteral("21"));
    EXPECT_EQ(eob.delivery().tables(), (QStringList{"Feedback_Report", "plan_config"}));

    // Once the location is sent, RCITY stays out.
    NQUtils::setPhoneLocationUploaded(*bob.homeLocation());
    EXPECT_FALSE(tags(uploader.GetBobFileHeadStr().text()).contains(QStringLiteral("RCITY")));

    EXPECT_TRUE(uploader.getEobCnt());
    EXPECT_TRUE(uploader.getBobCnt());
    EXPECT_TRUE(uploader.hasUnUploadReport());
}

TEST_F(UploadFilesTest, OnlyRowsThatWentOutUnchangedAreMarked)
{
    const int a = commitPing(QStringLiteral("10"));
    const int b = commitPing(QStringLiteral("11"));
    NQRecordFile file(QStringLiteral("ios.bob.gz"), QStringLiteral("bob"));
    NQReportPing record;
    EXPECT_EQ(file.writePendingRows(record), 2);

    // While the file is on its way: b is rewritten, c is new.
    NQReportPing changed;
    changed.moveTosql(QStringLiteral("_id = ?"), {b});
    changed.setDELAY(QStringLiteral("99"));
    changed.commit();
    const int c = commitPing(QStringLiteral("12"));

    ASSERT_EQ(file.delivery().markSent(), 1);
    EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), a), 1);
    EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), b), 0);
    EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), c), 0);
    // Marking again changes nothing.
    EXPECT_EQ(file.delivery().markSent(), 0);

    // Rows handed over as plain "select *" maps are told apart the same way.
    const int d = commitPing(QStringLiteral("13"));
    const int e = commitPing(QStringLiteral("14"));
    NQRecordFile plain(QStringLiteral("ios.bob.gz"), QStringLiteral("bob"));
    for (const int id : {d, e})
        plain.writeRow(record, NQDatabase::sharedInstance().query(QStringLiteral("select * from Report_Ping where _id=?"), 0, {id}).value());
    NQDatabase::sharedInstance().execSql(QStringLiteral("update Report_Ping set DELAY='15' where _id=?"), {e});
    EXPECT_EQ(plain.delivery().markSent(), 1);
    EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), d), 1);
    EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), e), 0);
}

TEST_F(UploadFilesTest, MarkingByRunsOfIdsLeavesEveryRowThatIsNotOursOrChangedAlone)
{
    // Ids with a short gap (a row set aside while packing, pending again
    // when the marking runs) and a long one (rows sent before), so that the
    // marking takes more than one run of ids.
    QList<int> ids;
    for (int i = 0; i < 6; ++i)
        ids << commitPing(QString::number(i));
    for (qint64 i = 0; i < NQUploadDelivery::MaxGapInRun + 10; ++i)
        NQDatabase::sharedInstance().execSql(QStringLiteral("update Report_Ping set upload=1 where _id=?"),
                                             {commitPing(QStringLiteral("sent"))});
    const int far = commitPing(QStringLiteral("far"));
    auto setUpload = [](int id, int flag) {
        NQDatabase::sharedInstance().execSql(QStringLiteral("update Report_Ping set upload=? where _id=?"), {flag, id});
    };
    setUpload(ids[2], NQUploadDelivery::UploadTooLarge);
    NQRecordFile file(QStringLiteral("ios.bob.gz"), QStringLiteral("bob"));
    NQReportPing record;
    ASSERT_EQ(file.writePendingRows(record), 6);
    EXPECT_EQ(file.delivery().ids(QStringLiteral("Report_Ping")), (QList<int>{ids[0], ids[1], ids[3], ids[4], ids[5], far}));

    setUpload(ids[2], NQUploadDelivery::UploadPending);
    NQReportPing changed;
    changed.moveTosql(QStringLiteral("_id = ?"), {ids[4]});
    changed.setDELAY(QStringLiteral("99"));
    changed.commit();
    EXPECT_EQ(file.delivery().markSent(), 5);
    for (const int id : {ids[0], ids[1], ids[3], ids[5], far})
        EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), id), 1) << id;
    EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), ids[2]), 0); // not in the file
    EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), ids[4]), 0); // changed since
}

TEST_F(UploadFilesTest, PackedFileHoldsEveryPendingLineAcrossReadsAndSnapshots)
{
    // More rows than one read takes, over snapshots of different cells, some
    // rows already sent: the file holds exactly the lines that each pending
    // row gives on its own, in id order.
    std::vector<int> snapshots;
    const std::optional<QVariantMap> cells[] = {lteCell(), umtsCell(), std::nullopt, cdmaCell(QStringLiteral("7"))};
    for (int i = 0; i < 12; ++i)
        snapshots.push_back(radio.snapshot(cells[i % 4], i % 3 == 0, {{"PROV", QStringLiteral("省%1").arg(i)}}));
    const int rows = NQRecordFile::RowsPerRead * 2 + 17;
    QList<int> pending;
    for (int i = 0; i < rows; ++i) {
        NQReportPing ping;
        ping.setRecTime(QStringLiteral("2015-03-04 05:06:%1").arg(i % 60, 2, 10, QLatin1Char('0')));
        ping.setBeginSignalId(snapshots[size_t(i) % snapshots.size()]);
        ping.setEndSignalId(i % 5 == 0 ? 999 : snapshots[size_t(i * 7) % snapshots.size()]);
        ping.setDELAY(QString::number(i));
        ping.commit();
        if (i % 9 == 4)
            NQDatabase::sharedInstance().execSql(QStringLiteral("update Report_Ping set upload=1 where _id=?"), {ping._id()});
        else
            pending << ping._id();
    }
    QByteArray expected;
    for (const int id : pending) {
        NQReportPing one;
        one.moveTosql(QStringLiteral("_id = ?"), {id});
        expected += one.toReportStr().remove(QStringLiteral("(null)")).toUtf8();
    }

    NQRecordFile file(QStringLiteral("ios.bob.gz"), QStringLiteral("bob"));
    NQReportPing record;
    EXPECT_EQ(file.writePendingRows(record), pending.size());
    EXPECT_EQ(file.text(), expected);
    EXPECT_EQ(file.delivery().ids(QStringLiteral("Report_Ping")), pending);
    EXPECT_EQ(NQCompression::inflate(file.gzip(), 1 << 24), expected);

    // Delivered: all of them are marked in one go, and nothing else.
    EXPECT_EQ(file.delivery().markSent(), pending.size());
    EXPECT_EQ(NQDatabase::sharedInstance().rowCount(QStringLiteral("select count(*) from Report_Ping where upload=0")), 0);
}

TEST_F(UploadFilesTest, PackedLinesOfEveryKindEqualTheLinesEachRowGivesOnItsOwn)
{
    // Rows of every result kind over snapshots of several cells, a missing
    // snapshot and none at all, their text columns holding NULL, "", Chinese
    // text, quotes, TAB, CR LF and "(null)": the packed file holds, row for
    // row, the line each row gives when it is loaded and written alone (the
    // packing reuses one row map and the blocks it built for a snapshot).
    using Make = std::function<std::unique_ptr<NQReportClass>()>;
    const std::vector<Make> kinds = {
        [] { return std::make_unique<NQFeedbackReport>(); },  [] { return std::make_unique<NQFeedback0Report>(); },
        [] { return std::make_unique<NQScoreReport>(); },     [] { return std::make_unique<NQPlanConfig>(); },
        [] { return std::make_unique<NQReportFTP>(); },       [] { return std::make_unique<NQReportHttp>(); },
        [] { return std::make_unique<NQReportHttpRate>(); },  [] { return std::make_unique<NQReportMediaRate>(); },
        [] { return std::make_unique<NQReportTraceRoute>(); }, [] { return std::make_unique<NQReportDNS>(); },
        [] { return std::make_unique<NQReportPing>(); },      [] { return std::make_unique<NQRadioCoverageReport>(); },
        [] { return std::make_unique<NQSpeedTestReport>(); }};
    const std::optional<QVariantMap> cells[] = {lteCell(), umtsCell(), cdmaCell(QString()), gsmCell(), std::nullopt};
    std::vector<int> snapshots;
    for (int i = 0; i < 5; ++i)
        snapshots.push_back(radio.snapshot(cells[i], i == 2,
                                           {{"PROV", i == 3 ? QStringLiteral("(null)") : QStringLiteral("广东省")},
                                            {"CITY", QStringLiteral("深圳市")},
                                            {"INNERIP", QStringLiteral("10.0.0.%1 ").arg(i)}}));
    snapshots.push_back(999); // names no snapshot
    snapshots.push_back(-1);  // none taken
    const QVariant texts[] = {QVariant(), QStringLiteral(""), QStringLiteral("百度 \"引号\" 'x'"),
                              QStringLiteral("a\tb\r\nc"), QStringLiteral("(null)"), QStringLiteral("12345")};
    NQDatabase& db = NQDatabase::sharedInstance();
    const int perKind = 40;
    for (const Make& make : kinds) {
        const QString table = make()->getTableName();
        QStringList textColumns;
        for (const QVariantMap& c : db.queryArray(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            if (c.value(QStringLiteral("type")).toString().compare(QStringLiteral("text"), Qt::CaseInsensitive) == 0)
                textColumns << c.value(QStringLiteral("name")).toString();
        ASSERT_FALSE(textColumns.isEmpty()) << qPrintable(table);
        for (int i = 0; i < perKind; ++i) {
            std::unique_ptr<NQReportClass> r = make();
            r->setRecTime(i % 7 == 3 ? QStringLiteral("not a time") : QStringLiteral("2015-03-04 05:06:07"));
            r->setBeginSignalId(snapshots[size_t(i) % snapshots.size()]);
            r->setEndSignalId(snapshots[size_t(i * 3 + 1) % snapshots.size()]);
            r->setIsSilence(i % 2);
            r->setWsno(i % 5 - 1);
            r->commit();
            for (qsizetype c = 0; c < textColumns.size(); ++c) {
                if (textColumns[c] == QLatin1String("recTime"))
                    continue;
                db.execSql(QStringLiteral("update %1 set \"%2\"=? where _id=?").arg(table, textColumns[c]),
                           {texts[size_t(i + c) % std::size(texts)], r->_id()});
            }
        }
    }

    auto check = [&](const char* label) {
        for (const Make& make : kinds) {
            std::unique_ptr<NQReportClass> record = make();
            const QString table = record->getTableName();
            QByteArray expected;
            QList<int> ids;
            for (const QVariantMap& row : db.queryArray(QStringLiteral("select _id from %1 where upload=0 order by _id").arg(table))) {
                std::unique_ptr<NQReportClass> one = make();
                one->moveTosql(QStringLiteral("_id = ?"), {row.value(QStringLiteral("_id"))});
                expected += one->toReportStr().remove(QStringLiteral("(null)")).toUtf8();
                ids << row.value(QStringLiteral("_id")).toInt();
            }
            ASSERT_EQ(ids.size(), perKind) << label << " " << qPrintable(table);
            ASSERT_FALSE(expected.isEmpty()) << label << " " << qPrintable(table);
            NQRecordFile file(QStringLiteral("ios.bob.gz"), QStringLiteral("bob"));
            EXPECT_EQ(file.writePendingRows(*record), perKind) << label << " " << qPrintable(table);
            EXPECT_EQ(file.text(), expected) << label << " " << qPrintable(table);
            EXPECT_EQ(file.delivery().ids(table), ids) << label << " " << qPrintable(table);
        }
    };
    check("cellular");
    radio.wifi(true);
    check("over Wi-Fi");
}

TEST_F(UploadFilesTest, BlocksKeptForAPackingFollowTheFactsOfTheMoment)
{
    // While a packing keeps the blocks it built, a change of the facts (the
    // internet now over Wi-Fi) still shows in the next line at once.
    const int b = radio.snapshot(lteCell());
    NQReportHttp http;
    http.setBeginSignalId(b);
    http.setEndSignalId(b);
    const QString cellular = http.toReportStr();
    radio.wifi(true);
    const QString wifi = http.toReportStr();
    radio.wifi(false);
    ASSERT_NE(cellular, wifi);

    const NQSnapshotReader::Cache kept;
    EXPECT_EQ(http.toReportStr(), cellular);
    EXPECT_EQ(http.toReportStr(), cellular);
    radio.wifi(true);
    EXPECT_EQ(http.toReportStr(), wifi);
    radio.wifi(false);
    EXPECT_EQ(http.toReportStr(), cellular);
}

TEST_F(UploadFilesTest, BoundedFilesGoOnWhereTheLastEndedAndLeaveOutARowTooLargeForAny)
{
    // Seven rows; the fourth has a line far larger than the others.
    QList<int> ids;
    for (int i = 0; i < 7; ++i) {
        NQReportPing ping;
        ping.setRecTime(QStringLiteral("2015-03-04 05:06:07"));
        ping.setDELAY(QString::number(i));
        if (i == 3)
            ping.setDESNAME(QString(6000, QLatin1Char('n'))); // 12,000 hex digits in the line
        ping.commit();
        ids << ping._id();
    }
    auto lineOf = [](int id) {
        NQReportPing one;
        one.moveTosql(QStringLiteral("_id = ?"), {id});
        return one.toReportStr().remove(QStringLiteral("(null)")).toUtf8();
    };
    const qint64 header = 10;
    const qint64 small = lineOf(ids[0]).size();
    ASSERT_GT(lineOf(ids[3]).size(), 12000);

    const struct {
        const char* what;
        NQRecordFile::Bounds bounds;
        QList<QList<int>> files; // row indexes per file
    } cases[] = {
        {"by rows", {8000, 2}, {{0, 1}, {2, 4}, {5, 6}}},
        {"by bytes", {header + 3 * small + 2, 100}, {{0, 1, 2}, {4, 5, 6}}},
        {"one row per file", {header + small, 100}, {{0}, {1}, {2}, {4}, {5}, {6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NQRecordFile::TableCursor cursor;
        QList<QList<int>> files;
        QList<int> tooLarge;
        while (!cursor.done) {
            NQRecordFile file(QStringLiteral("ios.bob.gz"), QStringLiteral("bob"));
            file.setBounds(c.bounds);
            file.writeLine(QStringLiteral("HEADER..\r\n")); // 10 bytes
            NQReportPing record;
            const int written = file.writePendingRows(record, cursor);
            EXPECT_EQ(written, file.rowCount());
            EXPECT_LE(file.textSize(), c.bounds.maxTextBytes);
            EXPECT_LE(file.rowCount(), c.bounds.maxRows);
            for (const NQRecordFile::TooLargeRow& row : file.tooLargeRows())
                tooLarge << row.id;
            QByteArray expected = "HEADER..\r\n";
            QList<int> indexes;
            for (const int id : file.delivery().ids(QStringLiteral("Report_Ping"))) {
                expected += lineOf(id);
                indexes << int(ids.indexOf(id));
            }
            EXPECT_EQ(file.text(), expected);
            if (!indexes.isEmpty())
                files << indexes;
            ASSERT_LT(files.size(), 10);
        }
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(tooLarge, QList<int>{ids[3]});
    }

    // Set aside, the row is kept with its own mark and packed no more; its
    // task run does not count as sent.
    NQRecordFile file(QStringLiteral("ios.bob.gz"), QStringLiteral("bob"));
    file.setBounds({4000, 100});
    NQReportPing record;
    file.writePendingRows(record);
    ASSERT_EQ(file.tooLarge().rowCount(), 1);
    EXPECT_EQ(file.tooLarge().setAside(NQUploadDelivery::UploadTooLarge), 1);
    EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), ids[3]), NQUploadDelivery::UploadTooLarge);
    EXPECT_EQ(file.delivery().markSent(), 6);
    EXPECT_EQ(NQDatabase::sharedInstance().rowCount(QStringLiteral("select count(*) from Report_Ping where upload=0")), 0);
    EXPECT_EQ(NQDatabase::sharedInstance().rowCount(QStringLiteral("select count(*) from Report_Ping")), 7);
}

TEST_F(UploadFilesTest, StoredTextsAreCappedSoARecordLineStaysSmall)
{
    // A result whose target name came from a script as 7 MB of text.
    NQReportPing ping;
    ping.setDESNAME(QString(7 * 1024 * 1024, QLatin1Char('n')));
    ping.setDESURL(QString(3 * 1024 * 1024, QLatin1Char('u')));
    ping.commit();
    NQReportPing stored;
    stored.moveTosql(QStringLiteral("_id = ?"), {ping._id()});
    EXPECT_EQ(stored.DESNAME(), QString(NQDbTableClass::MaxStoredTextChars, QLatin1Char('n')));
    EXPECT_EQ(stored.DESURL().size(), NQDbTableClass::MaxStoredTextChars);
    EXPECT_LT(stored.toReportStr().size(), 128 * 1024);
}
