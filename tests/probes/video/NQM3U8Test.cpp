// The playlist picker: the stream address chosen from playlist texts, and
// playlists fetched from a loopback HTTP server (one of them made by ffmpeg).
#include "probes/video/NQM3U8.h"

#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using plenvix::test::LoopbackHttpServer;
using plenvix::test::waitFor;

namespace {

// One row of the decode table. name appears only in failure messages; an empty base means the
// playlist has no known address, and an empty expected means no line of the text may be chosen.
struct DecodeCase {
    const char* name;
    QString text;
    QString base;
    QString expected;
};

// The rows pin down the choice: lines starting with # are passed over and the first usable http
// line wins. The result stops after the first ".mp4" or ".flv" in it, so "clip.mp4?start=0&sig=ab"
// gives "clip.mp4" and "a.flv/b.mp4?x=1" gives "a.flv". An https address is not taken, nor is a
// relative line whose playlist is https.
TEST(NQM3U8Test, DecodePicksTheFirstPlainHttpAddress)
{
    // Relative lines resolve by the usual URL rules: "seg0.ts" replaces "index.m3u8" and stays
    // under /live/, while "/other/v.m3u8" replaces the whole path.
    const QString base = QStringLiteral("http://127.0.0.1:8080/live/index.m3u8");
    const DecodeCase cases[] = {
        {"media playlist with comments first",
         "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhttp://cdn.example/seg0.ts\nhttp://cdn.example/seg1.ts\n",
         {}, "http://cdn.example/seg0.ts"},
        {"mp4 followed by a query", "#EXTM3U\nhttp://cdn.example/v/clip.mp4?start=0&sig=ab\n", {},
         "http://cdn.example/v/clip.mp4"},
        {"flv before mp4", "#EXTM3U\nhttp://cdn.example/a.flv/b.mp4?x=1\n", {}, "http://cdn.example/a.flv"},
        {"mp4 before flv", "#EXTM3U\nhttp://cdn.example/a.mp4/b.flv?x=1\n", {}, "http://cdn.example/a.mp4"},
        {"secure scheme only", "#EXTM3U\nhttps://cdn.example/seg0.ts\nhttps://cdn.example/seg1.ts\n", {}, ""},
        {"CR LF and other newline characters", "#EXTM3U\r\n#EXTINF:4,\r\nhttp://cdn.example/s.ts\r\n", {},
         "http://cdn.example/s.ts"},
        {"line separator", QStringLiteral("#EXTM3U\u2028http://cdn.example/ls.ts"), {}, "http://cdn.example/ls.ts"},
        {"master playlist takes the first variant",
         "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nhttp://cdn.example/low/index.m3u8\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=2000000\nhttp://cdn.example/high/index.m3u8\n",
         {}, "http://cdn.example/low/index.m3u8"},
        {"relative segment resolved against the playlist", "#EXTM3U\n#EXTINF:4,\nseg0.ts\nseg1.ts\n", base,
         "http://127.0.0.1:8080/live/seg0.ts"},
        {"root-relative variant", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n/other/v.m3u8\n", base,
         "http://127.0.0.1:8080/other/v.m3u8"},
        {"relative line without a base is not taken", "#EXTM3U\nseg0.ts\nhttp://cdn.example/abs.ts\n", {},
         "http://cdn.example/abs.ts"},
        {"relative against a secure playlist", "#EXTM3U\nseg0.ts\n", "https://cdn.example/x/index.m3u8", ""},
        {"indented address is not an address line", "#EXTM3U\n  http://cdn.example/s.ts\n", {}, ""},
        {"empty text", "", {}, ""},
        {"garbled text", QString::fromLatin1("\x01\x02garbage\xff\xfe:://\n#\n\n:/%%%\n"), {}, ""},
        {"garbled text with a base", QString::fromLatin1("\x01\x02 garbage\n%%zz\n"), base, ""},
    };
    for (const DecodeCase& c : cases) {
        // The rows share one EXPECT line, so only this trace tells which of them failed.
        SCOPED_TRACE(c.name);
        // A row without a base passes an empty QUrl, which leaves a relative line nothing to
        // resolve against; decode then has to go on to the next line.
        EXPECT_EQ(NQM3U8::decode(c.text, c.base.isEmpty() ? QUrl() : QUrl(c.base)), c.expected);
    }
}

// GoogleTest builds a new fixture object for each test, so the count starts at 0. A test that
// calls fetch again must set answers back to 0 first, or the wait in fetch ends at once on the old
// count.
class NQM3U8Download : public ::testing::Test {
protected:
    // Downloads address and waits for the one answer; counts the answers.
    QString fetch(const QString& address, int waitMs = 10000)
    {
        auto picker = std::make_unique<NQM3U8>();
        picker->download(address, [&](const QString& answer) {
            ++answers;
            result = answer;
        });
        // The outcome of the wait is not reported here. After a time-out, fetch returns whatever
        // result held before, so callers also check that answers is 1.
        waitFor([&] { return answers > 0; }, waitMs);
        // Keeps the picker alive a little longer, so that a second answer would still be counted;
        // without this a count of 1 would only mean "at least one".
        plenvix::test::spin(100);
        return result;
    }
    int answers = 0;
    // Text of the latest answer; a test may preset it to tell an empty answer from none.
    QString result;
};

TEST_F(NQM3U8Download, AnswersTheAddressOfAServedPlaylist)
{
    LoopbackHttpServer server;
    server.setHandler([](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response response;
        response.contentType = "application/vnd.apple.mpegurl";
        response.body = "#EXTM3U\n#EXTINF:10,\nhttp://127.0.0.1:1/stream.mp4?token=1\n";
        return response;
    });
    // The line served ends in "?token=1"; the answer stops after ".mp4", as in the decode table.
    EXPECT_EQ(fetch(server.url(QStringLiteral("/p.m3u8"))), QStringLiteral("http://127.0.0.1:1/stream.mp4"));
    EXPECT_EQ(answers, 1);
    // An assertion, not an expectation, because first() below needs a non-empty list.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests().first().head.contains(
        "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_8_4) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/27.0.1453.110 Safari/537.36"));
}

TEST_F(NQM3U8Download, PlaylistMadeByFfmpeg)
{
    QTemporaryDir dir;
    const QString playlist = dir.filePath(QStringLiteral("index.m3u8"));
    // Makes three seconds of test pattern, cut into segments of about one second. A list size of 0
    // keeps every segment in the playlist, so index0.ts remains its first entry. The mpeg2video
    // encoder is built into ffmpeg, so no external encoder library is needed.
    const int rc = plenvix::test::runCommand(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=64x48:rate=10"),
         QStringLiteral("-t"), QStringLiteral("3"), QStringLiteral("-c:v"), QStringLiteral("mpeg2video"),
         QStringLiteral("-f"), QStringLiteral("hls"), QStringLiteral("-hls_time"), QStringLiteral("1"),
         QStringLiteral("-hls_list_size"), QStringLiteral("0"), playlist},
        60000);
    // GTEST_SKIP returns from the test, so the code below can count on a finished playlist.
    if (rc != 0)
        GTEST_SKIP() << "ffmpeg could not make an HLS playlist here (exit " << rc << ")";
    QFile file(playlist);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    LoopbackHttpServer server;
    // Every path gets the playlist. The handler holds text by reference, which works because text
    // is declared before server and so outlives it.
    server.setHandler([&](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.body = text;
        return response;
    });
    // ffmpeg writes segment names relative to the playlist.
    EXPECT_EQ(fetch(server.url(QStringLiteral("/live/index.m3u8"))), server.url(QStringLiteral("/live/index0.ts")));
    EXPECT_EQ(answers, 1);
}

TEST_F(NQM3U8Download, FailuresAnswerTheEmptyTextOnce)
{
    LoopbackHttpServer server;
    server.setHandler([](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response response;
        // The bodies of /missing and /binary both hold an address line, so an empty answer there
        // shows that the 404 status or the bytes that are not UTF-8 decided, not a lack of
        // addresses. The remaining path serves a playlist with no address at all.
        if (request.url.path() == QLatin1String("/missing"))
            response.status = 404, response.body = "#EXTM3U\nhttp://127.0.0.1/not-this.ts\n";
        else if (request.url.path() == QLatin1String("/binary"))
            response.body = QByteArray("\xff\xfe\xfd\nhttp://127.0.0.1/x.ts\n", 21);
        else
            response.body = "#EXTM3U\n";
        return response;
    });
    for (const char* path : {"/missing", "/binary", "/empty"}) {
        SCOPED_TRACE(path);
        answers = 0;
        // The preset makes an empty answer distinguishable from a callback that never ran.
        result = QStringLiteral("unset");
        EXPECT_EQ(fetch(server.url(QString::fromLatin1(path))), QString());
        EXPECT_EQ(answers, 1);
    }
    answers = 0;
    // The port has no listener, so here the connection itself fails and no HTTP status ever
    // arrives.
    EXPECT_EQ(fetch(QStringLiteral("http://127.0.0.1:%1/x.m3u8").arg(plenvix::test::freeLoopbackPort())), QString());
    EXPECT_EQ(answers, 1);
    answers = 0;
    EXPECT_EQ(fetch(QStringLiteral("not an address")), QString());
    EXPECT_EQ(answers, 1);
}

TEST_F(NQM3U8Download, CancelledDownloadAnswersNothing)
{
    LoopbackHttpServer server;
    server.setHandler([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.body = "#EXTM3U\nhttp://127.0.0.1/late.ts\n";
        response.delayMs = 200;
        return response;
    });
    // Used directly, since fetch keeps its picker to itself and would wait for an answer that must
    // not come.
    NQM3U8 picker;
    picker.download(server.url(QStringLiteral("/p.m3u8")), [&](const QString&) { ++answers; });
    // Cancelling only after the server has the request makes sure that a download is really under
    // way; the 200 ms delay keeps its reply back meanwhile.
    ASSERT_TRUE(waitFor([&] { return server.requests().size() == 1; }));
    picker.cancel();
    // Well past the 200 ms delay, so a reply that got through in spite of the cancel would have
    // been counted by now.
    plenvix::test::spin(600);
    EXPECT_EQ(answers, 0);
}

} // namespace
