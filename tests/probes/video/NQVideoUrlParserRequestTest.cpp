// The video page resolver: site recognition, the "qq" query reply, and
// whole resolutions against stand-in sites on loopback. Every run answers
// exactly once on success, failure and time-out, and not at all after a
// cancel.
#include "probes/video/NQVideoUrlParserRequest.h"

#include "platform/web/WebEngineSetup.h"
#include "probes/video/NQVideoSites.h"

#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using plenvix::test::LoopbackHttpServer;
using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

TEST(NQVideoUrlParserRequestTest, RecognisesSitesIgnoringCase)
{
    // The site table is static state shared by all tests in the process, so the test starts from
    // the defaults and restores them at its end.
    NQVideoSites::reset();
    const struct {
        const char* address;
        const char* site;
    } cases[] = {
        {"http://v.youku.com/v_show/id_XNDk.html", "youku"},
        {"HTTP://V.YOUKU.COM/V_SHOW/ID_XNDK.HTML", "youku"},
        {"http://tv.sohu.com/20150101/n1.shtml", "sohu"},
        {"http://v.qq.com/cover/x.html?vid=abc", "qq"},
        {"http://www.iqiyi.com/v_19rr.html", "iqiyi"},
        {"http://tv.sohu.com/?from=youku.com", "youku"}, // two sites: the first in the table's order
        {"http://127.0.0.1:8080/live/stream.m3u8", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(NQVideoUrlParserRequest::siteOf(QString::fromLatin1(c.address)), QLatin1String(c.site));
    }
    // An emptied match text names no site rather than every address.
    NQVideoSites::setMatchText(QStringLiteral("youku"), QString());
    // Every string contains the empty text, so a bare substring check would make this address,
    // which holds none of the other match texts, a youku one.
    EXPECT_EQ(NQVideoUrlParserRequest::siteOf(QStringLiteral("http://127.0.0.1/x")), QString());
    NQVideoSites::reset();
}

// The reply gives the text of its first url element with entities decoded. A reply cut off inside
// the element still gives what was read, so "x=1&amp;y" ends as "x=1&y", whereas bytes that are
// not UTF-8 give the empty text even after a readable start.
TEST(NQVideoUrlParserRequestTest, QqReplyAndVideoId)
{
    const struct {
        QByteArray reply;
        const char* expected;
    } replies[] = {
        {"<?xml version=\"1.0\"?><root><vd><vi><url>http://127.0.0.1/v.mp4?a=1&amp;b=2&amp;c=3</url></vi></vd></root>",
         "http://127.0.0.1/v.mp4?a=1&b=2&c=3"},
        {"<root><url>http://first/</url><url>http://second/</url></root>", "http://first/"},
        {"<root><s>o</s></root>", ""},
        {"<root><url>http://cut/off?x=1&amp;y", "http://cut/off?x=1&y"},
        {"<url></url>", ""},
        {"", ""},
        {QByteArray("<url>http://a/\xff\xfe</url>", 21), ""},
    };
    for (const auto& r : replies) {
        SCOPED_TRACE(r.reply.constData());
        EXPECT_EQ(NQVideoUrlParserRequest::qqAddressFromReply(r.reply), QLatin1String(r.expected));
    }
    EXPECT_EQ(NQVideoUrlParserRequest::qqVideoId(QStringLiteral("http://v.qq.com/p.html?vid=k0012")),
              std::optional<QString>(QStringLiteral("k0012")));
    // The id runs from "vid=" to the end of the address, so parameters that follow it are taken
    // along.
    EXPECT_EQ(NQVideoUrlParserRequest::qqVideoId(QStringLiteral("http://v.qq.com/p.html?x=1&vid=a&t=2")),
              std::optional<QString>(QStringLiteral("a&t=2")));
    // Unlike the site match, the key is case-sensitive. A missing key and an empty value both give
    // nullopt, never an empty id.
    EXPECT_EQ(NQVideoUrlParserRequest::qqVideoId(QStringLiteral("http://v.qq.com/p.html?VID=k0012")), std::nullopt);
    EXPECT_EQ(NQVideoUrlParserRequest::qqVideoId(QStringLiteral("http://v.qq.com/p.html?vid=")), std::nullopt);
}

// Stand-ins for the sites on one loopback server.
class VideoSites : public ::testing::Test {
protected:
    void SetUp() override
    {
        NQVideoSites::reset();
        NQVideoSites::setQqQueryBase(QStringLiteral("http://127.0.0.1:%1/qq").arg(server.port()));
        NQVideoSites::setSohuInfoBase(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
        NQVideoSites::setMatchText(QStringLiteral("sohu"), QStringLiteral("/sohu-standin/"));
        // The parameter request hides the fixture's member of that name, so the resolver is
        // reached as this->request.
        server.setHandler([this](const LoopbackHttpServer::Request& request) {
            LoopbackHttpServer::Response response;
            response.contentType = "text/html; charset=utf-8";
            const QString path = request.url.path();
            if (path == QLatin1String("/qq/geturl")) {
                // The video id in the page address selects how the server behaves, which lets a
                // test pick a failure, a delay or a cancel through qqPage alone.
                const QString vid = request.queryItem(QStringLiteral("vid"));
                if (vid == QLatin1String("never"))
                    response.neverAnswer = true;
                else if (vid == QLatin1String("broken"))
                    response.status = 500;
                else if (vid == QLatin1String("late"))
                    response.delayMs = 300;
                else if (vid == QLatin1String("cancel-in-handler") && this->request)
                    this->request->cancel();
                response.contentType = "text/xml";
                // Every id gets this body, even with status 500, so an empty answer for "broken"
                // comes from the status. The id is repeated in the address, which shows whose
                // reply produced an answer.
                response.body = "<root><vl><vi><url>http://127.0.0.1:9/qq/" + vid.toUtf8()
                    + ".mp4?k=1&amp;t=2</url></vi></vl></root>";
            } else if (path == QLatin1String("/sohu-standin/v.shtml")) {
                // First of two steps: the id 77 in this script leads to the request for 77.json,
                // whose download_url is the answer.
                response.body = "<html><head><script>var vid=\"77\";</script></head><body></body></html>";
            } else if (path == QLatin1String("/v4/video/info/77.json")) {
                response.contentType = "application/json";
                response.body = R"({"data":{"download_url":"http://127.0.0.1:9/sohu/77.mp4"}})";
            } else if (path == QLatin1String("/youku.com/show/one.html")) {
                response.body = "<html><body><video src='" + server.url("/hls/index.m3u8").toUtf8()
                    + "'></video></body></html>";
            } else if (path == QLatin1String("/hls/index.m3u8")) {
                response.contentType = "application/vnd.apple.mpegurl";
                // Relative and with a query, so the youku run passes only if the line is resolved
                // against /hls/ and cut after ".mp4".
                response.body = "#EXTM3U\n#EXTINF:10,\nsegment0.mp4?range=0-100\n";
            } else {
                response.status = 404;
            }
            return response;
        });
    }
    void TearDown() override
    {
        // The resolver goes first, while the server and the site settings it works with are still
        // there.
        request.reset();
        // Objects handed to deleteLater are normally freed by a running event loop. None runs
        // after the test, so their deletion is carried out here by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        NQVideoSites::reset();
    }

    void start(const QString& address)
    {
        // An existing resolver is kept, so a test can set a time-out beforehand or start a second
        // run on the same object.
        if (!request)
            request = std::make_unique<NQVideoUrlParserRequest>();
        request->getRealVideoUrl(address, [this](const QString& a) {
            ++answers;
            answer = a;
        });
    }
    // Waits for the first answer, then a while longer for a second one.
    bool waitAnswer(int ms = 10000)
    {
        const bool ok = waitFor([this] { return answers > 0; }, ms);
        // Spent even when an answer has come, so that a check for exactly one answer means
        // something.
        spin(300);
        return ok;
    }
    QString qqPage(const QString& vid) const { return QStringLiteral("http://v.qq.com/x/page.html?vid=") + vid; }

    // Declared before request and therefore destroyed after it.
    LoopbackHttpServer server;
    std::unique_ptr<NQVideoUrlParserRequest> request;
    int answers = 0;
    // Not empty, because the empty text is itself a valid answer: it reports failure.
    QString answer = QStringLiteral("unset");
};

// The iqiyi address is recognised by siteOf, yet it too comes back unchanged. No event loop runs
// between start and the first check, so the callback must have run inside the call, and callers
// have to be ready for that.
TEST_F(VideoSites, AddressOfNoSiteIsAnsweredUnchangedBeforeTheCallReturns)
{
    for (const QString& address : {QStringLiteral("http://127.0.0.1:8080/live/stream.m3u8"),
                                   QStringLiteral("http://www.IQIYI.com/v_19rr.html"), QString()}) {
        answers = 0;
        start(address);
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(answer, address);
        spin(100);
        EXPECT_EQ(answers, 1);
    }
}

TEST_F(VideoSites, QqQueryToStreamAddress)
{
    start(qqPage(QStringLiteral("k0012")));
    EXPECT_EQ(answers, 0); // later, not during the call
    ASSERT_TRUE(waitAnswer());
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, QStringLiteral("http://127.0.0.1:9/qq/k0012.mp4?k=1&t=2"));
    ASSERT_EQ(server.requests().size(), 1);
    const auto& sent = server.requests().first();
    EXPECT_EQ(sent.url.path(), QStringLiteral("/qq/geturl"));
    EXPECT_EQ(sent.queryItem(QStringLiteral("otype")), QStringLiteral("xml"));
    EXPECT_EQ(sent.queryItem(QStringLiteral("platform")), QStringLiteral("1"));
    // The query text arrives as written: "%2E" is not decoded to ".".
    EXPECT_EQ(sent.head,
              "GET /qq/geturl?vid=k0012&otype=xml&platform=1&ran=0%2E9652906153351068 HTTP/1.1\r\n"
              "Host: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\nConnection: close\r\n\r\n");
}

TEST_F(VideoSites, SohuStandInPageToStreamAddress)
{
    start(server.url(QStringLiteral("/SOHU-STANDIN/v.shtml")).replace(QStringLiteral("SOHU-STANDIN"),
                                                                        QStringLiteral("sohu-standin")));
    ASSERT_TRUE(waitAnswer());
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, QStringLiteral("http://127.0.0.1:9/sohu/77.mp4"));
}

// The path makes this a youku page. Its video element names the playlist, and the playlist's
// "segment0.mp4?range=0-100" becomes /hls/segment0.mp4 on the same server.
TEST_F(VideoSites, YoukuStandInPageThroughThePlaylist)
{
    if (!WebEngineSetup::available())
        GTEST_SKIP() << WebEngineSetup::unavailableReason().toStdString();
    start(server.url(QStringLiteral("/youku.com/show/one.html")));
    ASSERT_TRUE(waitAnswer(20000));
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, server.url(QStringLiteral("/hls/segment0.mp4")));
}

TEST_F(VideoSites, FailuresAnswerTheEmptyTextOnce)
{
    const QString cases[] = {
        qqPage(QStringLiteral("broken")),                          // the query fails
        QStringLiteral("http://v.qq.com/x/page.html"),            // no video id
        server.url(QStringLiteral("/sohu-standin/missing.shtml")), // the page is missing
    };
    for (const QString& address : cases) {
        SCOPED_TRACE(address.toStdString());
        answers = 0;
        answer = QStringLiteral("unset");
        // All rows run on one resolver, so this also checks that a failed run leaves it fit for
        // the next.
        start(address);
        ASSERT_TRUE(waitAnswer());
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(answer, QString());
    }
    // Nothing listens where the query goes.
    NQVideoSites::setQqQueryBase(QStringLiteral("http://127.0.0.1:%1").arg(plenvix::test::freeLoopbackPort()));
    answers = 0;
    // The resolver already exists, so the new query base has to be read when a run starts, not
    // when the object is made.
    start(qqPage(QStringLiteral("k1")));
    ASSERT_TRUE(waitAnswer());
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, QString());
}

TEST_F(VideoSites, TimeOutAnswersTheEmptyTextOnce)
{
    // Made here because start would begin the run at once, before the shorter time-out could be
    // set.
    request = std::make_unique<NQVideoUrlParserRequest>();
    request->setTimeoutMs(300);
    start(qqPage(QStringLiteral("never")));
    ASSERT_TRUE(waitAnswer(5000));
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, QString());
    // Longer than the 300 ms time-out, so a timer that fired repeatedly would show up as a second
    // answer.
    spin(500);
    EXPECT_EQ(answers, 1);
}

TEST_F(VideoSites, CancelledRunAnswersNothing)
{
    // Cancelled while the query is outstanding.
    start(qqPage(QStringLiteral("late")));
    // Waits until the query has reached the server. Its reply is held for 300 ms, so the cancel
    // falls in between, and the 700 ms below outlast the delay.
    ASSERT_TRUE(waitFor([this] { return server.requests().size() == 1; }));
    request->cancel();
    spin(700);
    EXPECT_EQ(answers, 0);

    // Cancelled while the peer is writing its reply: the reply still
    // arrives, and starts nothing.
    start(qqPage(QStringLiteral("cancel-in-handler")));
    // The server's list keeps growing over the test, so this run's query is the second entry.
    ASSERT_TRUE(waitFor([this] { return server.requests().size() == 2; }));
    spin(500);
    EXPECT_EQ(answers, 0);

    // Destroyed mid-run.
    start(qqPage(QStringLiteral("late")));
    // No cancel comes first: destroying the resolver must by itself keep the callback from
    // running.
    request.reset();
    spin(700);
    EXPECT_EQ(answers, 0);

    // A cancelled time-out does not fire either.
    request = std::make_unique<NQVideoUrlParserRequest>();
    request->setTimeoutMs(100);
    start(qqPage(QStringLiteral("never")));
    request->cancel();
    // Four times the time-out, enough for a timer that survived the cancel to fire.
    spin(400);
    EXPECT_EQ(answers, 0);
}

TEST_F(VideoSites, NewRunDropsTheOldOneAndAnswerMayDestroyTheResolver)
{
    start(qqPage(QStringLiteral("late")));
    // Starts while the first query is still open. The id in the expected address proves that the
    // one answer belongs to this run, and the waits below last beyond the 300 ms after which the
    // "late" reply is sent.
    start(qqPage(QStringLiteral("second")));
    ASSERT_TRUE(waitAnswer());
    spin(500);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, QStringLiteral("http://127.0.0.1:9/qq/second.mp4?k=1&t=2"));

    answers = 0;
    // The callback destroys the resolver that is calling it. The reset comes last because the
    // running lambda and the text behind a may go with the resolver.
    request->getRealVideoUrl(qqPage(QStringLiteral("k9")), [this](const QString& a) {
        ++answers;
        answer = a;
        request.reset();
    });
    ASSERT_TRUE(waitAnswer());
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(request, nullptr);

    // Also on the at-once path.
    request = std::make_unique<NQVideoUrlParserRequest>();
    answers = 0;
    // Harsher than the case above: the callback runs inside getRealVideoUrl, so the object
    // disappears while its own method is still on the stack, and that method must not touch a
    // member afterwards.
    request->getRealVideoUrl(QStringLiteral("http://127.0.0.1/plain.mp4"), [this](const QString&) {
        ++answers;
        request.reset();
    });
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(request, nullptr);
}

} // namespace
