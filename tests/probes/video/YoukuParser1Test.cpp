// The "youku" page parser in a real hidden web engine page, against
// stand-in pages on loopback: the first long video source, short sources,
// failed loads, the give-up tick and cancels.
#include "probes/video/YoukuParser1.h"

#include "platform/web/WebEngineSetup.h"

#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using plenvix::test::LoopbackHttpServer;
using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

TEST(YoukuParser1Test, FirstSourceLongerThanTenCharacters)
{
    EXPECT_EQ(YoukuParser1::firstUsableSource({QString(), QStringLiteral("x:y"), QStringLiteral("0123456789"),
                                               QStringLiteral("http://a/b"), QStringLiteral("http://a/bc"),
                                               QStringLiteral("http://second/one")}),
              QStringLiteral("http://a/bc"));
    EXPECT_EQ(YoukuParser1::firstUsableSource({}), QString());
    EXPECT_EQ(YoukuParser1::firstUsableSource({QStringLiteral("0123456789")}), QString());
}

class YoukuPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!WebEngineSetup::available())
            GTEST_SKIP() << WebEngineSetup::unavailableReason().toStdString();
        server.setHandler([this](const LoopbackHttpServer::Request& request) {
            LoopbackHttpServer::Response response;
            response.contentType = "text/html; charset=utf-8";
            const QString path = request.url.path();
            if (path == QLatin1String("/show/one.html"))
                response.body = "<html><body><video src='" + server.url("/hls/index.m3u8").toUtf8()
                    + "'></video></body></html>";
            else if (path == QLatin1String("/show/two.html"))
                response.body = "<html><body><video></video><video src='x:y'></video><video src='"
                    + server.url("/hls/second.m3u8").toUtf8() + "'></video></body></html>";
            else if (path == QLatin1String("/show/hop.html"))
                response.body = "<html><head><script>location.replace('/show/one.html');</script></head>"
                                "<body><video src='x:y'></video></body></html>";
            else if (path == QLatin1String("/show/short.html"))
                response.body = "<html><body><video src='x:y'></video><video></video></body></html>";
            else
                response.status = 404;
            return response;
        });
    }
    void TearDown() override
    {
        parser.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void start(const QString& address)
    {
        parser = std::make_unique<YoukuParser1>();
        parser->getM3U8URLByVideoID(address, [this](const QString& a) {
            ++answers;
            answer = a;
        });
    }

    LoopbackHttpServer server;
    std::unique_ptr<YoukuParser1> parser;
    int answers = 0;
    QString answer = QStringLiteral("unset");
};

TEST_F(YoukuPages, PageToPlaylistAddress)
{
    start(server.url(QStringLiteral("/show/one.html")));
    ASSERT_TRUE(waitFor([this] { return answers > 0; }, 15000));
    spin(300);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, server.url(QStringLiteral("/hls/index.m3u8")));
    EXPECT_EQ(parser->videoWebView(), nullptr);
}

TEST_F(YoukuPages, SkipsShortSources)
{
    start(server.url(QStringLiteral("/show/two.html")));
    ASSERT_TRUE(waitFor([this] { return answers > 0; }, 15000));
    spin(300);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, server.url(QStringLiteral("/hls/second.m3u8")));
}

TEST_F(YoukuPages, LoadReplacedByTheNextOneDoesNotEndTheRun)
{
    start(server.url(QStringLiteral("/show/hop.html")));
    ASSERT_TRUE(waitFor([this] { return answers > 0; }, 15000));
    spin(300);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, server.url(QStringLiteral("/hls/index.m3u8")));
}

TEST_F(YoukuPages, GivesUpOnTick101WithoutAUsableSource)
{
    start(server.url(QStringLiteral("/show/short.html")));
    ASSERT_TRUE(waitFor([this] { return answers > 0; }, 30000));
    spin(500);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, QString());
    EXPECT_EQ(parser->timeout(), YoukuParser1::kGiveUpTick);
}

TEST_F(YoukuPages, FailedLoadAnswersTheEmptyTextOnce)
{
    start(QStringLiteral("http://127.0.0.1:%1/show/one.html").arg(plenvix::test::freeLoopbackPort()));
    ASSERT_TRUE(waitFor([this] { return answers > 0; }, 15000));
    spin(300);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, QString());
    EXPECT_LT(parser->timeout(), YoukuParser1::kGiveUpTick);
}

TEST_F(YoukuPages, CancelledRunAnswersNothing)
{
    start(server.url(QStringLiteral("/show/one.html")));
    parser->cancel();
    spin(1500);
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(parser->videoWebView(), nullptr);

    // Destroying the parser mid-run is a cancel too.
    start(server.url(QStringLiteral("/show/one.html")));
    ASSERT_TRUE(waitFor([this] { return !server.requests().isEmpty(); }, 10000));
    parser.reset();
    spin(1500);
    EXPECT_EQ(answers, 0);
}

} // namespace
