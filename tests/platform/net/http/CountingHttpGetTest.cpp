// The counted GET against a loopback peer that answers with scripted raw
// bytes: for each framing of the reply (length, chunks, end of connection,
// interim replies, a redirect, faults) the listener hears the head before
// the body, every body byte exactly once and no header byte, and exactly
// one end.
#include "platform/net/http/CountingHttpGet.h"

#include "LoopbackHeadServer.h"
#include "WaitFor.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

using plenvix::test::LoopbackHeadServer;
using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

// Writes down what the listener is told and in which order, so that a test can compare the whole
// course of a GET with the expected one.
struct Heard : CountingHttpGet::Listener {
    QStringList order; // "head", "body", then one end
    int status = 0;
    // -2 means that no head was heard. It differs from -1, which is reported when the head names
    // no length.
    qint64 contentLength = -2;
    qint64 bytes = 0;
    QString failure;
    bool timedOut = false;
    int ends = 0;

    void countingGetHead(CountingHttpGet*, int s, qint64 length) override
    {
        order << QStringLiteral("head");
        status = s;
        contentLength = length;
    }
    void countingGetBody(CountingHttpGet*, qint64 n) override
    {
        // How many reports a body takes depends on how the bytes arrive, so reports in a row are
        // noted as one "body". The byte count still adds up all of them.
        if (order.isEmpty() || order.last() != QStringLiteral("body"))
            order << QStringLiteral("body");
        bytes += n;
    }
    void countingGetDone(CountingHttpGet*) override { end(QStringLiteral("done")); }
    void countingGetRedirected(CountingHttpGet*) override { end(QStringLiteral("redirected")); }
    void countingGetFailed(CountingHttpGet*, const QString& description, bool t) override
    {
        failure = description;
        timedOut = t;
        end(QStringLiteral("failed"));
    }
    // Every kind of end passes through here, so a second end is counted even if it is of another
    // kind.
    void end(const QString& kind)
    {
        order << kind;
        ++ends;
    }
};

// Runs one GET against a peer that writes reply (in pieces at each "|",
// 20 ms apart) and then closes the connection when close is set.
void run(Heard& heard, const QByteArray& reply, bool close, int idleMs = 5000)
{
    LoopbackHeadServer server([reply, close](QTcpSocket* socket, const QByteArray&) {
        // The bar only marks where to pause and is not sent, so a reply cannot contain one itself.
        const QList<QByteArray> pieces = reply.split('|');
        for (int i = 0; i < pieces.size(); ++i) {
            // The socket is the timer's context, so pieces still due are dropped if it goes away
            // first. The captures are copies, as the loop is over when the timers fire.
            QTimer::singleShot(20 * i, socket, [socket, piece = pieces[i], last = i == pieces.size() - 1, close] {
                socket->write(piece);
                socket->flush();
                // Only the last piece may close, and Qt still sends what is waiting to be written
                // before it disconnects.
                if (last && close)
                    socket->disconnectFromHost();
            });
        }
    });
    ASSERT_TRUE(server.isListening());
    CountingHttpGet get(&heard);
    // Both limits are set before start(), so they hold from the first byte on.
    get.setIdleTimeoutMs(idleMs);
    get.setReportIntervalMs(5);
    const QUrl url(server.url(QStringLiteral("/file")));
    get.start(url, "GET /file HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Waits longer than the idle limit, so a GET that times out can report it. A failed assertion
    // leaves only this helper, and the caller goes on to its own checks.
    ASSERT_TRUE(waitFor([&] { return heard.ends > 0; }, idleMs + 10000)) << heard.order.join(',').toStdString();
    spin(50); // nothing follows the end
    EXPECT_FALSE(get.isRunning());
}

struct Case {
    const char* name;
    QByteArray reply;
    bool close;
    QStringList order;
    int status;
    qint64 contentLength;
    qint64 bytes;
};

} // namespace

TEST(CountingHttpGet, CountsEveryBodyByteOfEachFramingOnceAndEndsOnce)
{
    // Sent as 70000 and 130000 bytes, so the body takes more than one write.
    const QByteArray big(200000, 'x');
    const QStringList headBodyDone{QStringLiteral("head"), QStringLiteral("body"), QStringLiteral("done")};
    // In the chunked reply 5 and 6 bytes make 11; sizes, the extension and line breaks do not
    // count, and the pause falls between a chunk and its line break. The redirect leaves status 0
    // and length -2, because its head and its 5 bytes are never passed on.
    const QList<Case> cases{
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n|0123456789", false, headBodyDone, 200, 10, 10},
        {"length, large, in pieces",
         "HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n" + big.left(70000) + "|" + big.mid(70000), false,
         headBodyDone, 200, 200000, 200000},
        {"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello|\r\n6;x=1\r\n world\r\n0\r\n\r\n",
         false, headBodyDone, 200, -1, 11},
        {"end of connection", "HTTP/1.1 200 OK\r\n\r\nabc|defg", true, headBodyDone, 200, -1, 7},
        {"interim reply skipped", "HTTP/1.1 100 Continue\r\n\r\n|HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", false,
         headBodyDone, 200, 3, 3},
        {"empty body", "HTTP/1.1 204 No Content\r\n\r\n", false, {QStringLiteral("head"), QStringLiteral("done")}, 204, -1,
         0},
        {"redirect", "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 5\r\n\r\nmoved", false,
         {QStringLiteral("redirected")}, 0, -2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Heard heard;
        run(heard, c.reply, c.close);
        EXPECT_EQ(heard.order, c.order) << heard.failure.toStdString();
        EXPECT_EQ(heard.ends, 1);
        EXPECT_EQ(heard.status, c.status);
        EXPECT_EQ(heard.contentLength, c.contentLength);
        EXPECT_EQ(heard.bytes, c.bytes);
    }
}

TEST(CountingHttpGet, FailsOnFaultsOfTheReplyWithTheirText)
{
    struct Fault {
        const char* name;
        QByteArray reply;
        HttpReplyFraming::Fault fault;
    };
    // The empty reply becomes one empty piece, so the peer closes without sending anything. The
    // cut one delivers 10 of 100 bytes.
    const QList<Fault> faults{
        {"no reply", "", HttpReplyFraming::Fault::NoReply},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", HttpReplyFraming::Fault::NotHttp},
        {"cut in the body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", HttpReplyFraming::Fault::CutInBody},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        Heard heard;
        run(heard, f.reply, true);
        // Stops here if nothing was heard, since last() needs a list that is not empty.
        ASSERT_EQ(heard.ends, 1);
        // Only the last step is compared, because a reply cut in its body has already reported a
        // head and some bytes.
        EXPECT_EQ(heard.order.last(), QStringLiteral("failed"));
        EXPECT_EQ(heard.failure, CountingHttpGet::faultText(f.fault));
        EXPECT_FALSE(heard.timedOut);
    }
}

TEST(CountingHttpGet, APeerThatStopsSendingTimesOut)
{
    Heard heard;
    // The announced body never comes in full, and the connection stays open.
    run(heard, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", false, 300);
    EXPECT_EQ(heard.ends, 1);
    EXPECT_EQ(heard.order.last(), QStringLiteral("failed"));
    EXPECT_TRUE(heard.timedOut);
    // What came before the timeout stays counted.
    EXPECT_EQ(heard.bytes, 10);
}
