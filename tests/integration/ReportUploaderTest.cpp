// The report uploader against the stand-in on loopback: the multipart body
// and header fields as they arrive, the record files as the stand-in
// unpacks them, the listener's events, what is marked as sent (exactly the
// rows that went out, never a row committed or changed meanwhile, never
// anything of a failed post), the home location sent once its file was
// delivered, the 15-second silence, and indoor runs with their pictures.
#include "UploaderTestSupport.h"

#include "core/DeviceInfo.h"
#include "core/NQUtils.h"
#include "engine/NQTaskManager.h"
#include "platform/net/names/HostLookup.h"
#include "radio/NQHistorySearchRequest.h"
#include "reports/NQFeedbackReport.h"
#include "reports/NQIndoorPlanClass.h"
#include "reports/NQLogUploadBody.h"
#include "reports/NQPlanConfig.h"
#include "reports/NQReportHttp.h"
#include "reports/NQReportPing.h"

#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QUrl>

using namespace uploadtest;
using plenvix::server::RecordedRequest;
using plenvix::server::ScriptedReply;

namespace {

const QByteArray kOk = "<?xml version=\"1.0\" encoding=\"utf-8\"?><BusiMsg><StatusCode>200</StatusCode></BusiMsg>";
const std::string kRefused = "<BusiMsg><StatusCode>503</StatusCode></BusiMsg>";

// The bytes before the record file: the document part and the file part's header.
QByteArray expectedPrefix(const char* logClass, const char* fileName)
{
    return "--WuQ830grN\r\nContent-Type:application/X-aims-BusiMsg;charset=\"UTF-8\"\r\n\r\n"
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<BusiMsg>\r\n<Auth>5806="
           + DeviceInfo::getImei().toUtf8()
           + "</Auth>\r\n<LogUploadRequest>\r\n<PlanName>SPS_LOG</PlanName>\r\n<LogClass>" + logClass
           + "</LogClass>\r\n<LogSn>1</LogSn>\r\n</LogUploadRequest>\r\n</BusiMsg>\r\n"
             "--WuQ830grN\r\nContent-Type: application/X-aims-OctetFile\r\n"
             "Content-disposition: attachment; filename=\""
           + fileName + "\"\r\n\r\n";
}

const QByteArray kEnd = "\r\n--WuQ830grN--\r\n";
const QByteArray kPictureHeader = "--WuQ830grN\r\nContent-Type: application/X-aims-OctetFile\r\n"
                                  "Content-disposition: attachment; filename=\"dddd.jpg\"\r\n\r\n";

// Checks the framing of a results post byte for byte; returns the record
// file's lines (unpacked).
QStringList resultsFile(const RecordedRequest& r, const char* logClass, const char* fileName)
{
    const QByteArray body = QByteArray::fromStdString(r.body);
    const QByteArray prefix = expectedPrefix(logClass, fileName);
    EXPECT_TRUE(body.startsWith(prefix)) << body.left(prefix.size() + 20).toStdString();
    EXPECT_TRUE(body.endsWith(kEnd));
    EXPECT_EQ(r.header("Content-Type"), "multipart/mixed; boundary=WuQ830grN");
    EXPECT_EQ(r.headerIndex("Charset"), -1);
    const QByteArray gz = body.mid(prefix.size(), body.size() - prefix.size() - kEnd.size());
    const std::optional<QByteArray> text = NQCompression::inflate(gz, 1 << 24);
    EXPECT_TRUE(text);
    return QString::fromUtf8(text.value_or(QByteArray())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

QStringList tags(const QStringList& lines)
{
    QStringList out;
    for (const QString& l : lines)
        out << l.section(QLatin1Char('\t'), 0, 0);
    return out;
}

int uploadOf(const QString& table, int id)
{
    return NQDatabase::sharedInstance().rowCount(QStringLiteral("select upload from %1 where _id=?").arg(table), {id});
}

NQReportPing pingRow(int taskId, const QString& delay)
{
    NQReportPing ping;
    ping.setRecTime(QStringLiteral("2015-03-04 05:06:07"));
    ping.setTaskId(taskId);
    ping.setDELAY(delay);
    ping.commit();
    return ping;
}

QByteArray pngOf(const QColor& color, int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ReportUploaderTest : public StandInTest {};

// Pending ping results with the task run they belong to.
QList<int> pingRows(int count, int taskId = -1)
{
    QList<int> ids;
    for (int i = 0; i < count; ++i)
        ids << pingRow(taskId, QString::number(10 + i))._id();
    return ids;
}

int pendingPings()
{
    return NQDatabase::sharedInstance().rowCount(QStringLiteral("select count(*) from Report_Ping where upload=0"));
}

// The ping results of a BOB post, by their delay.
QStringList delaysIn(const RecordedRequest& r)
{
    QStringList out;
    for (const QString& line : resultsFile(r, "bob", "ios.bob.gz"))
        if (line.startsWith(QStringLiteral("SILENCE_PING3\t")))
            out << line.section(QLatin1Char('\t'), 9, 9);
    return out;
}

ScriptedReply refusal(int times)
{
    ScriptedReply r = replyOf("<BusiMsg><StatusCode>400</StatusCode><Reason>refused</Reason></BusiMsg>", times);
    r.httpStatus = 400;
    return r;
}

int rowsWithUpload(int flag)
{
    int n = 0;
    for (const QString& table : NQSilenceLogUploader::eobTables() + NQSilenceLogUploader::bobTables())
        n += NQDatabase::sharedInstance().rowCount(QStringLiteral("select count(*) from %1 where upload=?").arg(table), {flag});
    return n;
}

// The posts of one kind of record file.
std::vector<RecordedRequest> postsOf(const std::vector<RecordedRequest>& posts, const char* logClass)
{
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& r : posts)
        if (r.body.find(std::string("<LogClass>") + logClass + "</LogClass>") != std::string::npos)
            out.push_back(r);
    return out;
}

// Collects the uploader's log lines on set-aside rows while it lives.
class SetAsideLog {
public:
    SetAsideLog()
    {
        QMutexLocker lock(&mutex());
        lines().clear();
        m_previous = qInstallMessageHandler(&SetAsideLog::handle);
    }
    ~SetAsideLog() { qInstallMessageHandler(m_previous); }
    static QStringList taken()
    {
        QMutexLocker lock(&mutex());
        return lines();
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (!text.startsWith(QStringLiteral("report upload: ")) || !text.contains(QStringLiteral(" rows set aside: ")))
            return;
        QMutexLocker lock(&mutex());
        lines() << text;
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    QtMessageHandler m_previous = nullptr;
};

// Makes the last try of the rows refused alone lie that long ago.
void lastRefusedTryAgo(qint64 ms)
{
    ASSERT_TRUE(NQDatabase::sharedInstance().execSql(
        QStringLiteral("update %1 set value=? where name='refused_tried'").arg(QString::fromLatin1(NQSilenceLogUploader::RetryTable)),
        {QString::number(QDateTime::currentMSecsSinceEpoch() - ms)}));
}

} // namespace

TEST_F(ReportUploaderTest, ResultsRunPostsBothFilesAndMarksWhatWentOut)
{
    radio->setServingCell(QVariantMap{{"kCTCellMonitorCellRadioAccessTechnology", "kCTCellMonitorRadioAccessTechnologyLTE"},
                                      {"kCTCellMonitorMCC", "460"}, {"kCTCellMonitorMNC", "01"},
                                      {"kCTCellMonitorCellId", 0x1234567}, {"kCTCellMonitorTAC", 4660}});
    NQTaskManager task;
    task.commit();
    const NQReportPing ping = pingRow(task._id(), QStringLiteral("23"));
    NQReportHttp http;
    http.setTaskId(task._id());
    http.commit();
    NQPlanConfig plan;
    plan.commit();
    NQFeedbackReport feedback;
    feedback.commit();
    // The stored line still prints missing values as "(null)".
    ASSERT_TRUE(ping.toReportStr().contains(QStringLiteral("(null)")));

    EXPECT_TRUE(uploader().hasUnUploadReport());
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "success"}));
    EXPECT_EQ(listener->marked.load(), 4);

    const auto posts = uploads();
    ASSERT_EQ(posts.size(), 2u);
    const QStringList eob = resultsFile(posts[0], "eob", "ios.eob.gz");
    const QStringList bob = resultsFile(posts[1], "bob", "ios.bob.gz");
    EXPECT_EQ(tags(eob), (QStringList{"FileInfo", "EX_H3", "EX_ALIVE4", "EX_CELLMARK", "EX_CRF7", "EX_BTREC"}));
    EXPECT_EQ(tags(bob), (QStringList{"FileInfo", "EX_H3", "EX_ALIVE4", "SILENCE_HTTP4", "SILENCE_PING3"}));
    EXPECT_EQ(bob.last() + QStringLiteral("\r\n"), QString(ping.toReportStr()).remove(QStringLiteral("(null)")));
    for (const QString& line : eob + bob)
        EXPECT_FALSE(line.contains(QStringLiteral("(null)"))) << line.toStdString();

    // The stand-in kept every line of both files.
    const auto stored = server->store().uploads();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].logClass, "eob");
    EXPECT_EQ(stored[1].logClass, "bob");
    EXPECT_EQ(stored[1].lineCount, 5);
    EXPECT_EQ(server->store().linesWithTag("SILENCE_PING3").size(), 1u);

    for (const auto& [table, id] : {std::pair{"Report_Ping", ping._id()}, std::pair{"Report_Http", http._id()},
                                    std::pair{"plan_config", plan._id()}, std::pair{"Feedback_Report", feedback._id()}})
        EXPECT_EQ(uploadOf(QString::fromLatin1(table), id), 1) << table;
    // The task run whose results all went out counts as sent too.
    EXPECT_EQ(uploadOf(QStringLiteral("Task_Manager"), task._id()), 1);
    EXPECT_FALSE(uploader().hasUnUploadReport());
}

// The test server given by name: each file's post (on the uploader's
// thread) looks the name up through the lookup that nobody waits for and
// carries it in "Host".
TEST_F(ReportUploaderTest, AServerGivenByNameIsLookedUpForEachPost)
{
    QString byName = QString::fromStdString(server->busiMsgUrl());
    byName.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    UserDefaults::standard().setString(byName, DefaultsKeys::ServerAddress);
    NQTaskManager task;
    task.commit();
    pingRow(task._id(), QStringLiteral("23"));
    const int lookedUp = HostLookup::namesLookedUp();
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "success"}));
    const auto posts = uploads();
    ASSERT_FALSE(posts.empty());
    for (const auto& post : posts)
        EXPECT_EQ(post.header("Host"), "localhost:" + std::to_string(QUrl(byName).port()));
    EXPECT_EQ(HostLookup::namesLookedUp(), lookedUp + int(posts.size()));
}

TEST_F(ReportUploaderTest, RowCommittedOrChangedDuringTheUploadGoesWithTheNextRun)
{
    NQReportPing first = pingRow(-1, QStringLiteral("10"));
    NQPlanConfig plan;
    plan.setStartTime(QStringLiteral("20150304050607000"));
    plan.commit();
    // EOB answered at once; BOB stored by the stand-in but answered late.
    server->script("LogUploadRequest", answeredAfter(0));
    server->script("LogUploadRequest", answeredAfter(1500));

    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(server->waitForRequests(2, 10000));
    // Both files are composed; now a new result and a changed plan record.
    const NQReportPing second = pingRow(-1, QStringLiteral("11"));
    plan.setStartTime(QStringLiteral("20150304060000000"));
    plan.commit();
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "success"}));

    EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), first._id()), 1);
    EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), second._id()), 0);
    EXPECT_EQ(uploadOf(QStringLiteral("plan_config"), plan._id()), 0); // what was sent is no longer the row

    listener->clear();
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "success"}));
    const auto posts = uploads();
    ASSERT_EQ(posts.size(), 4u);
    const QStringList eob = resultsFile(posts[2], "eob", "ios.eob.gz");
    const QStringList bob = resultsFile(posts[3], "bob", "ios.bob.gz");
    EXPECT_EQ(tags(bob).count(QStringLiteral("SILENCE_PING3")), 1);
    EXPECT_EQ(bob.last() + QStringLiteral("\r\n"), QString(second.toReportStr()).remove(QStringLiteral("(null)")));
    EXPECT_TRUE(eob.last().startsWith(QStringLiteral("EX_BTREC")));
    EXPECT_TRUE(eob.last().contains(QStringLiteral("20150304060000000")));
    EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), second._id()), 1);
    EXPECT_EQ(uploadOf(QStringLiteral("plan_config"), plan._id()), 1);
}

TEST_F(ReportUploaderTest, DeliveredMeansASuccessStatusAndTwoHundredInTheText)
{
    struct Case {
        const char* what;
        ScriptedReply eob;
        bool delivered;
    };
    ScriptedReply inStatus = replyOf("<BusiMsg><StatusCode>200</StatusCode></BusiMsg>");
    ScriptedReply retryPage = replyOf("Service Unavailable: retry in 2000 ms");
    retryPage.httpStatus = 503;
    ScriptedReply errorWithStatusCode = replyOf("<BusiMsg><StatusCode>200</StatusCode></BusiMsg>");
    errorWithStatusCode.httpStatus = 500;
    ScriptedReply without = replyOf(kRefused);
    ScriptedReply empty;
    empty.zeroContentLength = true;
    empty.times = 1;
    ScriptedReply closed;
    closed.closeWithoutReply = true;
    closed.times = 1;
    const Case cases[] = {
        {"StatusCode 200", inStatus, true},
        {"a 503 page that mentions 2000", retryPage, false},
        {"an error status whose text holds 200", errorWithStatusCode, false},
        {"a reply without 200", without, false},
        {"an empty reply", empty, false},
        {"no reply at all", closed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server->clearScripts();
        server->clearRequests();
        listener->clear();
        NQPlanConfig plan; // pending in both counts: EOB carries it, BOB goes too
        plan.commit();
        NQFeedbackReport feedback;
        feedback.commit();
        const NQReportPing ping = pingRow(-1, QStringLiteral("9"));
        server->script("LogUploadRequest", c.eob);
        ASSERT_TRUE(uploader().start());
        ASSERT_TRUE(listener->waitForEnd());
        EXPECT_EQ(listener->events(), (QStringList{"start", c.delivered ? "success" : "failed"}));
        // A failed EOB post ends the run: BOB is not posted, nothing is marked.
        EXPECT_EQ(uploads().size(), c.delivered ? 2u : 1u);
        for (const auto& [table, id] : {std::pair{"plan_config", plan._id()}, std::pair{"Feedback_Report", feedback._id()},
                                        std::pair{"Report_Ping", ping._id()}})
            EXPECT_EQ(uploadOf(QString::fromLatin1(table), id), c.delivered ? 1 : 0) << table;
        EXPECT_TRUE(uploader().deliveredRows().isEmpty());
        ASSERT_TRUE(uploader().waitForIdle(10000));
        uploader().setReportUploadFla();
        for (const char* table : {"plan_config", "Feedback_Report", "Report_Ping"})
            NQDatabase::sharedInstance().execSql(QStringLiteral("update %1 set upload=1").arg(QString::fromLatin1(table)));
    }
}

TEST_F(ReportUploaderTest, DeliveredEobStaysSentWhenBobFailsAndTheNextRunSendsOnlyBob)
{
    UserDefaults::standard().setBool(false, DefaultsKeys::PhoneLocationUpload);
    NQTaskManager task;
    task.commit();
    const NQReportPing ping = pingRow(task._id(), QStringLiteral("5"));
    NQFeedbackReport feedback;
    feedback.setTaskId(task._id());
    feedback.commit();
    server->script("LogUploadRequest", answeredAfter(0));
    ScriptedReply refused = replyOf("Service Unavailable: retry in 2000 ms");
    refused.httpStatus = 503;
    server->script("LogUploadRequest", refused);

    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "failed"}));
    const auto posts = uploads();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_TRUE(tags(resultsFile(posts[1], "bob", "ios.bob.gz")).contains(QStringLiteral("RCITY")));
    // The EOB file was delivered: its row is sent; the BOB row is not, nor
    // the task run that still has a pending result.
    EXPECT_EQ(uploadOf(QStringLiteral("Feedback_Report"), feedback._id()), 1);
    EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), ping._id()), 0);
    EXPECT_EQ(uploadOf(QStringLiteral("Task_Manager"), task._id()), 0);
    // The home location went out only in the failed file: still to send.
    EXPECT_TRUE(NQUtils::phoneLocationToUpload());

    // The next run sends only the BOB file, with the ping row and RCITY.
    listener->clear();
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "success"}));
    ASSERT_EQ(uploads().size(), 3u);
    const QStringList bob = tags(resultsFile(uploads()[2], "bob", "ios.bob.gz"));
    EXPECT_TRUE(bob.contains(QStringLiteral("RCITY")));
    EXPECT_EQ(bob.count(QStringLiteral("SILENCE_PING3")), 1);
    EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), ping._id()), 1);
    EXPECT_EQ(uploadOf(QStringLiteral("Task_Manager"), task._id()), 1);
    EXPECT_FALSE(NQUtils::phoneLocationToUpload());
    // The server holds each line once.
    EXPECT_EQ(server->store().linesWithTag("EX_CRF7").size(), 1u);
    EXPECT_EQ(server->store().linesWithTag("SILENCE_PING3").size(), 1u);
}

TEST_F(ReportUploaderTest, NothingPendingSucceedsWithoutARequestAndABusyUploaderIgnoresStart)
{
    EXPECT_FALSE(uploader().hasUnUploadReport());
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    ASSERT_TRUE(uploader().waitForIdle(10000));
    EXPECT_EQ(listener->events(), (QStringList{"start", "success"}));
    EXPECT_TRUE(server->requests().empty());

    listener->clear();
    pingRow(-1, QStringLiteral("7"));
    server->script("LogUploadRequest", answeredAfter(800));
    ASSERT_TRUE(uploader().start());
    EXPECT_TRUE(uploader().isUploading());
    EXPECT_FALSE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    ASSERT_TRUE(uploader().waitForIdle(10000));
    EXPECT_EQ(listener->events(), (QStringList{"start", "success"}));
    EXPECT_EQ(uploads().size(), 1u); // only BOB had rows
    EXPECT_FALSE(uploader().isUploading());

    // A caller's busy flag also keeps start() from running.
    listener->clear();
    uploader().setIsUploading(true);
    EXPECT_FALSE(uploader().start());
    uploader().setIsUploading(false);
    EXPECT_TRUE(listener->events().isEmpty());
}

TEST_F(ReportUploaderTest, FifteenSecondsOfSilenceIsAFailure)
{
    pingRow(-1, QStringLiteral("8"));
    server->script("LogUploadRequest", answeredAfter(25000));
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd(40000));
    EXPECT_EQ(listener->events(), (QStringList{"start", "failed"}));
    EXPECT_GE(timer.elapsed(), 14000); // a bound of the test, not a measurement
    EXPECT_TRUE(uploader().deliveredRows().isEmpty());
}

TEST_F(ReportUploaderTest, APeerThatTricklesItsReplyIsCutOffAtTheDeadline)
{
    pingRow(-1, QStringLiteral("8"));
    // A byte every 100 ms, never 15 seconds of silence: without a deadline
    // the reply would take a minute.
    ScriptedReply trickle = replyOf(std::string(600, '2'));
    trickle.chunks = 600;
    trickle.pauseMs = 100;
    server->script("LogUploadRequest", trickle);
    uploader().setPostDeadlineBaseMs(1500);
    ASSERT_TRUE(uploader().start());
    const bool ended = listener->waitForEnd(20000);
    uploader().setPostDeadlineBaseMs(0);
    ASSERT_TRUE(ended);
    EXPECT_EQ(listener->events(), (QStringList{"start", "failed"}));
    EXPECT_EQ(NQDatabase::sharedInstance().rowCount(QStringLiteral("select count(*) from Report_Ping where upload=0")), 1);

    // The default deadline leaves a slow link room: a minute plus a second
    // for every 8 KiB of body, and three minutes at most whatever the body.
    EXPECT_EQ(uploader().postDeadlineMs(0), 60000);
    EXPECT_EQ(uploader().postDeadlineMs(8192 * 100), 160000);
    EXPECT_EQ(uploader().postDeadlineMs(2 * 1024 * 1024), 180000);
    EXPECT_EQ(uploader().postDeadlineMs(qint64(1) << 40), 180000);
}

TEST_F(ReportUploaderTest, ABacklogLargerThanAFileGoesOutInSeveralFilesInOneRun)
{
    UserDefaults::standard().setBool(false, DefaultsKeys::PhoneLocationUpload);
    NQTaskManager task;
    task.commit();
    const QList<int> ids = pingRows(10, task._id());
    uploader().setRecordFileBounds(0, 4);
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "success"}));
    EXPECT_EQ(listener->marked.load(), 10);

    // Three whole BOB files of 4, 4 and 2 rows, in row order; the home
    // location only in the first.
    const auto posts = uploads();
    ASSERT_EQ(posts.size(), 3u);
    const QList<QStringList> expected = {{"10", "11", "12", "13"}, {"14", "15", "16", "17"}, {"18", "19"}};
    for (size_t i = 0; i < posts.size(); ++i) {
        const QStringList lines = resultsFile(posts[i], "bob", "ios.bob.gz");
        const QStringList head = i == 0 ? QStringList{"FileInfo", "EX_H3", "RCITY", "EX_ALIVE4"}
                                        : QStringList{"FileInfo", "EX_H3", "EX_ALIVE4"};
        EXPECT_EQ(tags(lines).mid(0, head.size()), head) << i;
        EXPECT_EQ(delaysIn(posts[i]), expected[int(i)]) << i;
    }
    EXPECT_FALSE(NQUtils::phoneLocationToUpload());
    // Every row went out once and is marked; the task run with them.
    EXPECT_EQ(server->store().linesWithTag("SILENCE_PING3").size(), 10u);
    for (const int id : ids)
        EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), id), 1);
    EXPECT_EQ(uploadOf(QStringLiteral("Task_Manager"), task._id()), 1);

    // Bounded by bytes alike: with room for two and a half rows beside the
    // header lines, six rows go in three files, none past the bound.
    auto textBytes = [](const RecordedRequest& r) {
        return qint64(resultsFile(r, "bob", "ios.bob.gz").join(QStringLiteral("\r\n")).toUtf8().size()) + 2;
    };
    const qint64 line = (textBytes(posts[1]) - textBytes(posts[2])) / 2;
    const qint64 header = textBytes(posts[2]) - 2 * line;
    ASSERT_GT(line, 0);
    const qint64 bound = header + 2 * line + line / 2;
    uploader().setRecordFileBounds(bound, 0);
    pingRows(6);
    listener->clear();
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "success"}));
    const auto more = uploads();
    ASSERT_EQ(more.size(), 6u);
    for (size_t i = 3; i < more.size(); ++i) {
        EXPECT_LE(textBytes(more[i]), bound) << i;
        EXPECT_EQ(delaysIn(more[i]).size(), 2) << i;
    }
    EXPECT_EQ(pendingPings(), 0);
}

TEST_F(ReportUploaderTest, AFilePackedWhileTheLastWasPostedGoesOnlyAfterItAndNeverTwice)
{
    // Files of two rows: while one is posted the next is packed. A refused
    // file is sent again in halves, so the file packed behind it is dropped
    // and packed again; a failed post ends the run, and the next run goes
    // on from the last delivered file.
    pingRows(6);
    uploader().setRecordFileBounds(0, 2);
    server->script("LogUploadRequest:bob", refusal(1));
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "success"}));
    std::vector<RecordedRequest> posts = uploads();
    const QList<QStringList> sent = {{"10", "11"}, {"10"}, {"11"}, {"12"}, {"13"}, {"14"}, {"15"}};
    ASSERT_EQ(posts.size(), size_t(sent.size()));
    for (size_t i = 0; i < posts.size(); ++i)
        EXPECT_EQ(delaysIn(posts[i]), sent[int(i)]) << i;
    EXPECT_EQ(server->store().linesWithTag("SILENCE_PING3").size(), 6u);
    EXPECT_EQ(pendingPings(), 0);

    pingRows(6);
    ScriptedReply down = replyOf("Service Unavailable");
    down.httpStatus = 503;
    server->script("LogUploadRequest:bob", answeredAfter(0, 1));
    server->script("LogUploadRequest:bob", down);
    listener->clear();
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "failed"}));
    EXPECT_EQ(pendingPings(), 4);
    listener->clear();
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "success"}));
    posts = uploads();
    const QList<QStringList> after = {{"10", "11"}, {"12", "13"}, {"12", "13"}, {"14", "15"}};
    ASSERT_EQ(posts.size(), sent.size() + after.size());
    for (size_t i = 0; i < size_t(after.size()); ++i)
        EXPECT_EQ(delaysIn(posts[size_t(sent.size()) + i]), after[int(i)]) << i;
    EXPECT_EQ(server->store().linesWithTag("SILENCE_PING3").size(), 12u);
    EXPECT_EQ(pendingPings(), 0);
}

TEST_F(ReportUploaderTest, ARowLargerThanAFileIsSetAsideAndDoesNotHoldUpTheRest)
{
    NQTaskManager task;
    task.commit();
    const int before = pingRow(task._id(), QStringLiteral("1"))._id();
    NQReportPing huge;
    huge.setTaskId(task._id());
    huge.setDESNAME(QString(NQDbTableClass::MaxStoredTextChars, QChar(0x4e2d))); // 6 hex digits each
    huge.setDELAY(QStringLiteral("2"));
    huge.commit();
    const int after = pingRow(task._id(), QStringLiteral("3"))._id();
    uploader().setRecordFileBounds(64 * 1024, 0);

    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "success"}));
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(delaysIn(uploads()[0]), (QStringList{"1", "3"}));
    EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), before), 1);
    EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), after), 1);
    // Kept in the database with its own mark; its task run stays unsent,
    // so no clean-up of sent runs removes it.
    EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), huge._id()), NQUploadDelivery::UploadTooLarge);
    EXPECT_EQ(uploadOf(QStringLiteral("Task_Manager"), task._id()), 0);
    EXPECT_FALSE(uploader().hasUnUploadReport());

    // Nothing is left to send: the next run posts nothing.
    listener->clear();
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "success"}));
    EXPECT_EQ(uploads().size(), 1u);
}

TEST_F(ReportUploaderTest, ARefusedFileIsSentAgainInSmallerFilesAndARowRefusedAloneIsSetAside)
{
    const QList<int> ids = pingRows(4);
    // The first three posts are refused: all four rows, the first two, the
    // first alone; then the server takes what comes.
    server->script("LogUploadRequest", refusal(3));
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "success"}));
    const auto posts = uploads();
    ASSERT_EQ(posts.size(), 5u);
    const QList<QStringList> sent = {{"10", "11", "12", "13"}, {"10", "11"}, {"10"}, {"11"}, {"12", "13"}};
    for (size_t i = 0; i < posts.size(); ++i)
        EXPECT_EQ(delaysIn(posts[i]), sent[int(i)]) << i;
    // Once another file was delivered, the row refused alone is set aside.
    EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), ids[0]), NQUploadDelivery::UploadRefused);
    for (const int id : ids.mid(1))
        EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), id), 1);
    EXPECT_EQ(server->store().linesWithTag("SILENCE_PING3").size(), 3u);
}

TEST_F(ReportUploaderTest, AServerThatRefusesEveryFileSetsNothingAsideAndLaterUploadsGoThrough)
{
    NQFeedbackReport feedback;
    feedback.commit();
    const QList<int> ids = pingRows(4);
    server->script("LogUploadRequest", refusal(-1));
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "failed"}));
    // The refused EOB file does not hold up the BOB files; each step stops
    // after a few rows refused alone, and nothing is set aside.
    const auto posts = uploads();
    ASSERT_EQ(posts.size(), 6u);
    EXPECT_EQ(tags(resultsFile(posts[0], "eob", "ios.eob.gz")).last(), QStringLiteral("EX_CRF7"));
    const QList<QStringList> sent = {{"10", "11", "12", "13"}, {"10", "11"}, {"10"}, {"11"}, {"12"}};
    for (size_t i = 1; i < posts.size(); ++i)
        EXPECT_EQ(delaysIn(posts[i]), sent[int(i - 1)]) << i;
    EXPECT_EQ(pendingPings(), 4);
    EXPECT_EQ(uploadOf(QStringLiteral("Feedback_Report"), feedback._id()), 0);

    // The server takes files again: the next run sends everything.
    server->clearScripts();
    listener->clear();
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "success"}));
    EXPECT_EQ(uploads().size(), 8u);
    EXPECT_EQ(pendingPings(), 0);
    EXPECT_EQ(uploadOf(QStringLiteral("Feedback_Report"), feedback._id()), 1);
    for (const int id : ids)
        EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), id), 1);
}

TEST_F(ReportUploaderTest, ADeliveredEobFileSetsNoBobRowAsideWhenTheServerRefusesBobFiles)
{
    // A server (or a gateway before it) that takes EOB files and refuses
    // every BOB file: the refusals prove nothing against the BOB rows, so
    // none is set aside however many runs go by; each run tries them again,
    // and once the server takes BOB files again every row goes out.
    SetAsideLog log;
    server->script("LogUploadRequest:bob", refusal(-1));
    QList<int> feedbacks;
    for (int run = 0; run < 10; ++run) {
        NQFeedbackReport feedback;
        feedback.commit();
        feedbacks << feedback._id();
        pingRows(2);
        const size_t before = uploads().size();
        listener->clear();
        ASSERT_TRUE(uploader().start());
        ASSERT_TRUE(listener->waitForEnd());
        EXPECT_EQ(listener->events(), (QStringList{"start", "failed"})) << run;
        const std::vector<RecordedRequest> all = uploads();
        const std::vector<RecordedRequest> posts(all.begin() + qsizetype(before), all.end());
        EXPECT_EQ(postsOf(posts, "eob").size(), 1u) << run;
        EXPECT_GE(postsOf(posts, "bob").size(), 3u) << run; // halved down to single rows
        EXPECT_EQ(uploadOf(QStringLiteral("Feedback_Report"), feedback._id()), 1) << run;
        EXPECT_EQ(pendingPings(), 2 * (run + 1)) << run;
        EXPECT_EQ(rowsWithUpload(NQUploadDelivery::UploadRefused), 0) << run;
    }
    EXPECT_EQ(uploader().setAsideCounts().total(), 0);
    // Every run said so in one line.
    const QStringList lines = SetAsideLog::taken();
    ASSERT_EQ(lines.size(), 10);
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("report upload: 0 rows set aside: EOB none; BOB none;"))) << line.toStdString();

    // The server takes BOB files again: every row is delivered.
    server->clearScripts();
    listener->clear();
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "success"}));
    EXPECT_EQ(pendingPings(), 0);
    EXPECT_EQ(rowsWithUpload(NQUploadDelivery::UploadSent), 30);
    EXPECT_EQ(server->store().linesWithTag("SILENCE_PING3").size(), 20u);
    EXPECT_EQ(server->store().linesWithTag("EX_CRF7").size(), 10u);
}

TEST_F(ReportUploaderTest, ARowRefusedAloneGoesAgainOnceADayAndIsSentWhenTheServerTakesIt)
{
    SetAsideLog log;
    const QList<int> ids = pingRows(4);
    // All four, the first two and the first alone are refused; the rest
    // is taken, so the first row is set aside.
    server->script("LogUploadRequest:bob", refusal(3));
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    ASSERT_EQ(uploadOf(QStringLiteral("Report_Ping"), ids[0]), NQUploadDelivery::UploadRefused);
    EXPECT_EQ(SetAsideLog::taken().value(0).toStdString(),
              "report upload: 1 rows set aside: EOB none; BOB 1 (1 refused alone by the server while it took other BOB "
              "files); this run set aside 1 and gave 0 another try");

    // Within the day the row is not tried again, whatever runs.
    const size_t posted = uploads().size();
    for (const qint64 ago : {qint64(0), NQSilenceLogUploader::SetAsideRetryMs - 60000}) {
        lastRefusedTryAgo(ago);
        listener->clear();
        ASSERT_TRUE(uploader().start());
        ASSERT_TRUE(listener->waitForEnd());
        EXPECT_EQ(listener->events(), (QStringList{"start", "success"}));
        EXPECT_EQ(uploads().size(), posted);
        EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), ids[0]), NQUploadDelivery::UploadRefused);
    }

    // A day later it goes again; refused alone again while another BOB file
    // is taken, it is set aside for another day.
    lastRefusedTryAgo(NQSilenceLogUploader::SetAsideRetryMs);
    const int fresh = pingRows(1).first();
    server->script("LogUploadRequest:bob", refusal(2)); // both rows, then the set-aside row alone
    listener->clear();
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "success"}));
    ASSERT_EQ(uploads().size(), posted + 3);
    EXPECT_EQ(delaysIn(uploads()[posted]), (QStringList{"10", "10"}));
    EXPECT_EQ(delaysIn(uploads()[posted + 1]), (QStringList{"10"}));
    EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), fresh), 1);
    EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), ids[0]), NQUploadDelivery::UploadRefused);
    listener->clear();
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(uploads().size(), posted + 3);

    // Another day, and the server takes it: sent and marked.
    lastRefusedTryAgo(NQSilenceLogUploader::SetAsideRetryMs + 1000);
    listener->clear();
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "success"}));
    ASSERT_EQ(uploads().size(), posted + 4);
    EXPECT_EQ(delaysIn(uploads().back()), (QStringList{"10"}));
    for (const int id : ids + QList<int>{fresh})
        EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), id), 1) << id;
    EXPECT_EQ(uploader().setAsideCounts().total(), 0);
    EXPECT_EQ(SetAsideLog::taken().last().toStdString(),
              "report upload: 0 rows set aside: EOB none; BOB none; this run set aside 0 and gave 1 another try");
}

TEST_F(ReportUploaderTest, ARowTooLargeForAFileGoesAgainWhenTheBoundsChange)
{
    NQTaskManager task;
    task.commit();
    NQReportPing huge;
    huge.setTaskId(task._id());
    huge.setDESNAME(QString(NQDbTableClass::MaxStoredTextChars, QChar(0x4e2d)));
    huge.setDELAY(QStringLiteral("2"));
    huge.commit();
    uploader().setRecordFileBounds(64 * 1024, 0);
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    ASSERT_EQ(uploadOf(QStringLiteral("Report_Ping"), huge._id()), NQUploadDelivery::UploadTooLarge);
    EXPECT_EQ(uploader().setAsideCounts().bobTooLarge, 1);

    // Under the same bounds it stays aside, even days later.
    lastRefusedTryAgo(3 * NQSilenceLogUploader::SetAsideRetryMs);
    listener->clear();
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_TRUE(uploads().empty());
    EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), huge._id()), NQUploadDelivery::UploadTooLarge);

    // Larger files: it goes, is marked, and so is its task run.
    uploader().setRecordFileBounds(0, 0);
    listener->clear();
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "success"}));
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(delaysIn(uploads()[0]), (QStringList{"2"}));
    EXPECT_EQ(uploadOf(QStringLiteral("Report_Ping"), huge._id()), 1);
    EXPECT_EQ(uploadOf(QStringLiteral("Task_Manager"), task._id()), 1);
}

TEST_F(ReportUploaderTest, RegistrationPostsBothFilesAndTheHomeLocationOnce)
{
    NQSilenceLogUploader::installAsRegistrationUpload();
    // A new home location registers at once: header lines only, RCITY in BOB.
    NQUtils::setPhoneLocationProv(QStringLiteral("广东省"), QStringLiteral("深圳市"), true);
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "success"}));
    EXPECT_TRUE(uploader().isRegist());
    ASSERT_EQ(uploads().size(), 2u);
    EXPECT_EQ(tags(resultsFile(uploads()[0], "eob", "ios.eob.gz")),
              (QStringList{"FileInfo", "EX_H3", "EX_ALIVE4", "EX_CELLMARK"}));
    const QStringList bob = resultsFile(uploads()[1], "bob", "ios.bob.gz");
    EXPECT_EQ(tags(bob), (QStringList{"FileInfo", "EX_H3", "RCITY", "EX_ALIVE4"}));
    EXPECT_TRUE(bob[2].contains(QString::fromLatin1(QStringLiteral("深圳市").toUtf8().toHex())));
    EXPECT_FALSE(NQUtils::phoneLocationToUpload());

    // Registration mode stays: the next run posts both files again, without RCITY.
    ASSERT_TRUE(uploader().waitForIdle(10000));
    listener->clear();
    ASSERT_TRUE(uploader().start());
    ASSERT_TRUE(listener->waitForEnd());
    ASSERT_EQ(uploads().size(), 4u);
    EXPECT_FALSE(tags(resultsFile(uploads()[3], "bob", "ios.bob.gz")).contains(QStringLiteral("RCITY")));
    NQUtils::setRegistrationUploadStarter(nullptr);
}

TEST_F(ReportUploaderTest, IndoorRunPostsEverySnapshotWithItsPicture)
{
    NQIndoorPlanClass store;
    const QVariantMap plan{{"Name", "一楼"}, {"Position", "科技园"}, {"Time", "2015-03-04 05:06:07"},
                           {"Lat", "22.5"}, {"Lon", "113.9"}, {"id", "-1"}};
    store.addTaskDataWith(plan, {{"Name", "门口"}, {"Time", "2015-03-04 05:10:00"}, {"id", "-1"}}, pngOf(Qt::red, 8));
    QVariantMap samePlan = plan;
    samePlan["id"] = QString::number(store.indoorPlan()._id());
    const QVariantMap point{{"Name", "门口"}, {"id", QString::number(store.indoorTask()._id())}};
    store.addTaskDataWith(samePlan, point, pngOf(Qt::green, 16));
    store.addTaskDataWith(samePlan, point, std::nullopt); // no picture: an empty picture part
    const int planId = store.indoorPlan()._id();
    EXPECT_EQ(uploader().getSSBobCnt(QString::number(planId)), 3);

    ASSERT_TRUE(uploader().startWithPlanID(planId));
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "finished"}));
    EXPECT_EQ(listener->counts()["All_Count"].toString(), QStringLiteral("3"));
    EXPECT_EQ(listener->counts()["Success_Count"].toString(), QStringLiteral("3"));
    EXPECT_EQ(uploader().getSSBobCnt(QString::number(planId)), 0);

    const auto posts = uploads();
    ASSERT_EQ(posts.size(), 3u);
    const int sizes[] = {8, 16, 0};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const RecordedRequest& r = posts[size_t(i)];
        EXPECT_EQ(r.header("Connection"), "close");
        EXPECT_EQ(r.header("Charset"), "UTF-8");
        EXPECT_LT(r.headerIndex("Connection"), r.headerIndex("Charset"));
        EXPECT_LT(r.headerIndex("Charset"), r.headerIndex("Content-Type"));
        EXPECT_EQ(r.header("Content-Type"), "multipart/mixed; boundary=WuQ830grN");
        const QByteArray body = QByteArray::fromStdString(r.body);
        const QByteArray prefix = expectedPrefix("ss", "ios.ss.gz");
        ASSERT_TRUE(body.startsWith(prefix));
        ASSERT_TRUE(body.endsWith(kEnd));
        // The record file runs straight into the picture part.
        const qsizetype picture = body.lastIndexOf(kPictureHeader);
        ASSERT_GT(picture, prefix.size());
        const QByteArray gz = body.mid(prefix.size(), picture - prefix.size());
        const QString text = QString::fromUtf8(NQCompression::inflate(gz, 1 << 20).value_or(QByteArray()));
        EXPECT_EQ(tags(text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)),
                  (QStringList{"FileInfo", "EX_H3", "EX_ALIVE4", "EX_CELLMARK", "EX_SNAPSHOT"}));
        EXPECT_TRUE(text.section(QStringLiteral("\r\n"), 0, 0).endsWith(QStringLiteral("\t23\t") + QString::fromLatin1(QStringLiteral("科技大厦").toUtf8().toHex().toUpper())));
        const QByteArray png = body.mid(picture + kPictureHeader.size(),
                                        body.size() - picture - kPictureHeader.size() - kEnd.size());
        if (sizes[i] == 0) {
            EXPECT_TRUE(png.isEmpty());
        } else {
            const QImage image = QImage::fromData(png, "PNG");
            EXPECT_EQ(image.width(), sizes[i]);
        }
    }

    // The stand-in keeps the snapshots and answers the history query with them.
    NQHistorySearchRequest history;
    history.setTimeoutMs(10000);
    const std::optional<QVariantMap> tree = history.getIndoorHistory(QStringLiteral("一楼"));
    ASSERT_TRUE(tree);
    const QVariantList plans = (*tree)["Proj_ARRAY"].toList();
    ASSERT_EQ(plans.size(), 1);
    const QVariantList points = plans[0].toMap()["Point_ARRAY"].toList();
    ASSERT_EQ(points.size(), 1);
    EXPECT_EQ(points[0].toMap()["ptname"].toString(), QStringLiteral("门口"));
    EXPECT_EQ(points[0].toMap()["Snapshot_ARRAY"].toList().size(), 3);

    // Nothing pending: start and at once the counts 0 and 0.
    listener->clear();
    ASSERT_TRUE(uploader().startWithPlanID(planId));
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->counts()["All_Count"].toString(), QStringLiteral("0"));
    EXPECT_EQ(listener->counts()["Success_Count"].toString(), QStringLiteral("0"));
    EXPECT_EQ(uploads().size(), 3u);
}

TEST_F(ReportUploaderTest, IndoorRunRetriesAFailedPostAndEndsByItselfWhenTheServerKeepsFailing)
{
    NQIndoorPlanClass store;
    const QVariantMap plan{{"Name", "二楼"}, {"Position", "科技园"}, {"Time", "2015-03-04 05:06:07"},
                           {"Lat", "22.5"}, {"Lon", "113.9"}, {"id", "-1"}};
    store.addTaskDataWith(plan, {{"Name", "电梯"}, {"id", "-1"}}, pngOf(Qt::blue, 4));
    QVariantMap samePlan = plan;
    samePlan["id"] = QString::number(store.indoorPlan()._id());
    store.addTaskDataWith(samePlan, {{"Name", "电梯"}, {"id", QString::number(store.indoorTask()._id())}},
                          pngOf(Qt::blue, 4));
    const int planId = store.indoorPlan()._id();

    // One failed post: the same snapshot goes again at once.
    server->script("LogUploadRequest", replyOf(kRefused));
    ASSERT_TRUE(uploader().startWithPlanID(planId));
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->counts()["All_Count"].toString(), QStringLiteral("3"));
    EXPECT_EQ(listener->counts()["Success_Count"].toString(), QStringLiteral("2"));
    EXPECT_EQ(uploader().getSSBobCnt(QString::number(planId)), 0);

    // A server that refuses everything: the first snapshot is tried a
    // bounded number of times, then the run ends and reports it.
    ASSERT_TRUE(uploader().waitForIdle(10000));
    NQDatabase::sharedInstance().execSql(QStringLiteral("update indoor_data set upload=0"));
    server->clearRequests();
    listener->clear();
    server->script("LogUploadRequest", replyOf(kRefused, -1));
    ASSERT_TRUE(uploader().startWithPlanID(planId));
    ASSERT_TRUE(listener->waitForEnd());
    EXPECT_EQ(listener->events(), (QStringList{"start", "finished"}));
    const QString bound = QString::number(NQSilenceLogUploader::MaxPostsPerSnapshot);
    EXPECT_EQ(listener->counts()["All_Count"].toString(), bound);
    EXPECT_EQ(listener->counts()["Success_Count"].toString(), QStringLiteral("0"));
    EXPECT_EQ(uploads().size(), size_t(NQSilenceLogUploader::MaxPostsPerSnapshot));
    EXPECT_EQ(uploader().getSSBobCnt(QString::number(planId)), 2);
}

TEST_F(ReportUploaderTest, SecondServerTwinPostsPreparedBytes)
{
    const QByteArray body = NQLogUploadBody::resultsBody(QStringLiteral("eob"), QStringLiteral("ios.eob.gz"),
                                                          NQCompression::gzip("FileInfo\t1.0\r\n"));
    EXPECT_FALSE(uploader().sendDoubleData(body)); // no second address
    EXPECT_TRUE(server->requests().empty());

    UserDefaults::standard().setString(QString::fromStdString(server->busiMsgUrl()), DefaultsKeys::ServerAddressDouble);
    EXPECT_TRUE(uploader().sendDoubleData(body));
    UserDefaults::standard().removeObject(DefaultsKeys::ServerAddressDouble);
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_EQ(QByteArray::fromStdString(uploads()[0].body), body);
    EXPECT_EQ(uploads()[0].header("Content-Type"), "multipart/mixed; boundary=WuQ830grN");
}
