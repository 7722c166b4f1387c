// The "sohu" page parser: the video id in the page head, the information
// reply, and whole resolutions against stand-in pages on loopback.
#include "probes/video/SohuParser.h"

#include "probes/video/NQVideoSites.h"

#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

using plenvix::test::LoopbackHttpServer;
using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

const QString kInfoTail = QStringLiteral(".json?site=1&api_key=") + NQVideoSites::sohuApiKey()
    + QStringLiteral("&plat=3&sver=1.0&partner=1");

QString infoAddress(const QString& vid)
{
    return NQVideoSites::sohuInfoBase() + QStringLiteral("/v4/video/info/") + vid + kInfoTail;
}

struct PageCase {
    const char* name;
    QByteArray page;
    QString vid; // empty: no address
};

TEST(SohuParserTest, VideoIdFromThePageHead)
{
    NQVideoSites::reset();
    const PageCase cases[] = {
        {"double quotes", "<html><head><script>var vid=\"12345\";</script></head><body>x</body>", "12345"},
        {"single quotes with spaces", "<html><head><script>var vid = '678';</script></head><body>", "678"},
        {"first form wins", "<head>var vid = '1'; var vid=\"2\"</head><body>", "2"},
        {"GB 18030 text around the id", "<head><title>\xcb\xd1\xba\xfc</title>var vid=\"99\"</head><body>", "99"},
        {"id only after <body", "<html><head></head><body><script>var vid=\"12345\";</script></body>", ""},
        {"no <body at all", "<html><head>var vid=\"12345\"</head>", ""},
        {"empty id", "<head>var vid=\"\"</head><body>", ""},
        {"not digits", "<head>var vid=\"abc\"</head><body>", ""},
        {"empty page", "", ""},
        {"not GB 18030", "<head>var vid=\"5\"\x81\x20</head><body>", ""},
        {"binary", QByteArray("\x00\x01\x02<body", 8), ""},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> address = SohuParser::parseMetaFromHTMLString(c.page);
        if (c.vid.isEmpty())
            EXPECT_FALSE(address.has_value());
        else
            EXPECT_EQ(address, std::optional<QString>(infoAddress(c.vid)));
    }
    EXPECT_EQ(SohuParser::grepString(QString(), QStringLiteral("(a)")), std::nullopt);
    EXPECT_EQ(SohuParser::grepString(QStringLiteral("abc"), QStringLiteral("(x*)b")), std::nullopt); // empty group
    EXPECT_EQ(SohuParser::grepString(QStringLiteral("abc"), QStringLiteral("b")), std::nullopt);     // no group
    EXPECT_EQ(SohuParser::grepString(QStringLiteral("abc"), QStringLiteral("((")), std::nullopt);    // bad regex
}

TEST(SohuParserTest, DownloadAddressFromTheInformationReply)
{
    struct {
        QByteArray reply;
        std::optional<QString> expected;
    } cases[] = {
        {R"({"status":200,"data":{"download_url":"http://127.0.0.1/v.mp4"}})", QStringLiteral("http://127.0.0.1/v.mp4")},
        {R"({"status":200})", std::nullopt},
        {R"({"data":{"url":"x"}})", std::nullopt},
        {R"({"data":"text"})", std::nullopt},
        {R"({"data":{"download_url":5}})", std::nullopt},
        {R"([1,2])", std::nullopt},
        {"{broken", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.constData());
        EXPECT_EQ(SohuParser::downloadUrlFromInfo(c.reply), c.expected);
    }
}

// A stand-in site: the page and the information interface on one loopback server.
class SohuSite : public ::testing::Test {
protected:
    void SetUp() override
    {
        NQVideoSites::setSohuInfoBase(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
        server.setHandler([this](const LoopbackHttpServer::Request& request) {
            LoopbackHttpServer::Response response;
            const QString path = request.url.path();
            if (path == QLatin1String("/page/good.shtml")) {
                response.contentType = "text/html; charset=GBK";
                response.body = "<html><head><script>var vid=\"4242\";</script></head><body></body></html>";
            } else if (path == QLatin1String("/page/novid.shtml")) {
                response.body = "<html><head></head><body></body></html>";
            } else if (path == QLatin1String("/page/slow.shtml")) {
                response.neverAnswer = true;
            } else if (path == QLatin1String("/v4/video/info/4242.json")) {
                response.body = infoReply;
            } else {
                response.status = 404;
            }
            return response;
        });
    }
    void TearDown() override { NQVideoSites::reset(); }

    QString resolve(const QString& path)
    {
        SohuParser parser;
        parser.getM3U8URLByVideoID(server.url(path), [this](const QString& address) {
            ++answers;
            answer = address;
        });
        waitFor([this] { return answers > 0; }, 10000);
        spin(100);
        return answer;
    }

    LoopbackHttpServer server;
    QByteArray infoReply = R"({"data":{"download_url":"http://127.0.0.1:9/stream.mp4"}})";
    int answers = 0;
    QString answer = QStringLiteral("unset");
};

TEST_F(SohuSite, PageToStreamAddress)
{
    EXPECT_EQ(resolve(QStringLiteral("/page/good.shtml")), QStringLiteral("http://127.0.0.1:9/stream.mp4"));
    EXPECT_EQ(answers, 1);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_TRUE(server.requests()[0].head.contains("User-Agent: SOHUVideo/5.0 (iPhone; iOS 8.3; Scale/2.00)"));
    EXPECT_EQ(server.requests()[1].queryItem(QStringLiteral("api_key")), NQVideoSites::sohuApiKey());
    EXPECT_EQ(server.requests()[1].queryItem(QStringLiteral("plat")), QStringLiteral("3"));
}

TEST_F(SohuSite, FailuresAnswerTheEmptyTextOnce)
{
    EXPECT_EQ(resolve(QStringLiteral("/page/novid.shtml")), QString());
    EXPECT_EQ(answers, 1);
    answers = 0;
    EXPECT_EQ(resolve(QStringLiteral("/page/missing.shtml")), QString());
    EXPECT_EQ(answers, 1);
    answers = 0;
    infoReply = R"({"data":{}})";
    EXPECT_EQ(resolve(QStringLiteral("/page/good.shtml")), QString());
    EXPECT_EQ(answers, 1);
}

TEST_F(SohuSite, CancelledRunAnswersNothing)
{
    SohuParser parser;
    parser.getM3U8URLByVideoID(server.url(QStringLiteral("/page/slow.shtml")), [this](const QString&) { ++answers; });
    ASSERT_TRUE(waitFor([this] { return server.requests().size() == 1; }));
    parser.cancel();
    spin(300);
    EXPECT_EQ(answers, 0);
}

} // namespace
