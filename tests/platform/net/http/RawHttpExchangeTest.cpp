// The HTTP/1.1 exchange that sends its request byte for byte, against a
// loopback peer that answers with scripted raw bytes: the request that
// arrives, and the reply framings (length, chunks, end of connection,
// interim replies) with their faults.
#include "platform/net/http/RawHttpExchange.h"

#include "LoopbackHeadServer.h"
#include "WaitFor.h"

#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using plenvix::test::LoopbackHeadServer;
using plenvix::test::waitFor;

namespace {

// What exchange() hands back. The count stays 0 and result stays as constructed when finished does
// not arrive, so a caller can tell a missing signal from a failed reply, and a repeated signal
// shows as 2 or more.
struct Outcome {
    int calls = 0;
    RawHttpExchange::Result result;
};

// Runs one exchange of request against server; the peer answers with
// reply, written in pieces when it holds "|" marks (20 ms apart), and
// closes the connection when close is set.
Outcome exchange(const QByteArray& reply, bool close, qint64 maxBody = 1 << 20, QByteArray* head = nullptr)
{
    // The pieces go out from timers, not from inside the socket's signal.
    const QList<QByteArray> pieces = reply.split('|');
    // The handler refers to pieces and head by reference, so it depends on exchange() still being
    // on the stack. The server is declared after pieces and is therefore destroyed before it.
    LoopbackHeadServer server([&](QTcpSocket* socket, const QByteArray& h) {
        if (head)
            *head = h;
        QPointer<QTcpSocket> peer(socket);
        // The loop runs one turn past the last piece, and that extra turn is the close. With "a|b"
        // and close set, a goes out at 0 ms, b at 20 ms and the disconnect follows at 40 ms. An
        // empty reply splits into one empty piece, so its close comes at 20 ms.
        for (qsizetype i = 0; i <= pieces.size(); ++i) {
            // The socket is also the context object of the timer, so Qt drops a timer whose socket
            // has gone before it fires.
            QTimer::singleShot(static_cast<int>(i) * 20, socket, [peer, i, &pieces, close] {
                if (!peer)
                    return;
                if (i < pieces.size())
                    peer->write(pieces.at(i));
                else if (close)
                    peer->disconnectFromHost();
            });
        }
    });
    const QUrl url(server.url(QStringLiteral("/p")));
    Outcome out;
    RawHttpExchange http;
    http.setIdleTimeoutMs(3000);
    http.setMaxBodyBytes(maxBody);
    // Counting the calls instead of setting a flag is what lets the tests prove that finished
    // comes exactly once.
    QObject::connect(&http, &RawHttpExchange::finished, [&](const RawHttpExchange::Result& r) {
        ++out.calls;
        out.result = r;
    });
    // The target is passed as raw bytes beside the URL, so the escape %2E does not have to survive
    // a trip through QUrl. The URL serves for the connection and the Host field.
    http.start(url, RawHttpExchange::requestBytes("GET", url, "/p?a=0%2E5", {{"Connection", "close"}}));
    EXPECT_EQ(out.calls, 0); // never from start()
    // The result of the wait is not checked here, because a missing signal leaves calls at 0 for
    // the caller to test. The 8 s limit is well above the 3 s idle time-out, so a stalled exchange
    // can end by itself first.
    waitFor([&] { return out.calls > 0; }, 8000);
    // Keeps the event loop turning a little longer, so that a second finished signal would still
    // be counted before the exchange is destroyed.
    plenvix::test::spin(50);
    return out;
}

} // namespace

TEST(RawHttpExchange, RequestGoesOutAsBuilt)
{
    QByteArray head;
    exchange("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true, 1 << 20, &head);
    // The request line, Host, the given field, and nothing else.
    EXPECT_TRUE(head.startsWith("GET /p?a=0%2E5 HTTP/1.1\r\nHost: 127.0.0.1:")) << head.toStdString();
    EXPECT_TRUE(head.endsWith("\r\nConnection: close\r\n\r\n")) << head.toStdString();
    // The four line ends are those of the request line, Host, Connection and the empty line that
    // closes the head. One more field would make it five.
    EXPECT_EQ(head.count("\r\n"), 4) << head.toStdString();
    EXPECT_FALSE(head.contains("User-Agent"));

    const QUrl server(QStringLiteral("http://[::1]:8080"));
    // An IPv6 host keeps its brackets in Host, and Content-Length is derived from the body, here 2
    // for "xy". The bodyless GET below must not carry that field at all.
    EXPECT_EQ(RawHttpExchange::requestBytes("POST", server, "/hmu", {{"A", "1"}}, "xy"),
              "POST /hmu HTTP/1.1\r\nHost: [::1]:8080\r\nA: 1\r\nContent-Length: 2\r\n\r\nxy");
    // With no port in the URL, Host carries none either.
    EXPECT_EQ(RawHttpExchange::requestBytes("GET", QUrl(QStringLiteral("http://h")), "/", {}),
              "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    // An empty path has to become "/", since a request line needs a target. In the next check the
    // query is kept and the fragment is dropped.
    EXPECT_EQ(RawHttpExchange::targetOf(QUrl(QStringLiteral("http://h:1"))), "/");
    EXPECT_EQ(RawHttpExchange::targetOf(QUrl(QStringLiteral("http://h:1/hmu?x=1#f"))), "/hmu?x=1");
    // Here the whole text is the target, so "#" is data and becomes %23 instead of starting a
    // fragment. The space becomes %20 and é its two UTF-8 bytes, while the escape already present
    // stays %2E and is not escaped again to %252E.
    EXPECT_EQ(RawHttpExchange::literalTarget(QStringLiteral("/g?v=a b&r=0%2E9#é")), "/g?v=a%20b&r=0%2E9%23%C3%A9");
}

TEST(RawHttpExchange, ReplyFramings)
{
    const struct {
        const char* what;
        // The bytes the peer sends, where "|" marks a pause and is not sent. The two trailer
        // faults differ in how they exceed a bound: one line carries 5000 filler bytes, while the
        // other sends 40 shorter lines of 2005 bytes, 80200 together.
        QByteArray reply;
        // Where this is false the peer keeps the connection open, so the exchange has to see the
        // end of the reply, or its fault, from the bytes alone.
        bool close;
        bool replied;
        // The status is kept once a whole head was read, even if the body then fails, which is why
        // several failing rows expect 200. It is 0 when no complete, valid head arrived.
        int status;
        // Empty for each failed reply, even when part of a body arrived, as with "short" for a
        // length of 10. In the chunk row the size A is hexadecimal, so 3 and 10 bytes join to a
        // body of 13.
        QByteArray body;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, true, 200, "hello"},
        {"length in pieces", "HTTP/1.1 200 OK\r\nContent-Le|ngth: 5\r\n\r\nhe|llo", false, true, 200, "hello"},
        {"error status, body counts", "HTTP/1.1 500 Oops\r\nContent-Length: 3\r\n\r\nbad", false, true, 500, "bad"},
        {"end of connection", "HTTP/1.0 200 OK\r\n\r\nuntil the end", true, true, 200, "until the end"},
        {"chunks with extension and trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=1\r\nabc\r\n|A\r\n0123456789\r\n0\r\nT: 1\r\n\r\n",
         false, true, 200, "abc0123456789"},
        {"chunks split anywhere", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r|\nab|cd\r\n0|\r\n\r\n", false,
         true, 200, "abcd"},
        {"interim reply first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false,
         true, 200, "ok"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", false, true, 204, ""},
        {"cut off before its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", true, false, 200, ""},
        {"cut off in its chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", true, false, 200, ""},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, false, 200, ""},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, false, 0, ""},
        {"closed without a reply", "", true, false, 0, ""},
        {"closed in the head", "HTTP/1.1 200 OK\r\nContent-", true, false, 0, ""},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, false, 200, ""},
        {"chunk data without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n",
         false, false, 200, ""},
        {"a trailer line past its bound",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\nT: " + QByteArray(5000, 'y') + "\r\n\r\n",
         false, false, 200, ""},
        {"a trailer past its bound in all",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n"
             + ("T: " + QByteArray(2000, 'y') + "\r\n").repeated(40) + "\r\n",
         false, false, 200, ""},
        {"a head past its bound", "HTTP/1.1 200 OK\r\nX: " + QByteArray(70000, 'h') + "\r\nContent-Length: 0\r\n\r\n",
         false, false, 0, ""},
    };
    for (const auto& c : cases) {
        const Outcome out = exchange(c.reply, c.close);
        EXPECT_EQ(out.calls, 1) << c.what;
        EXPECT_EQ(out.result.replied, c.replied) << c.what << ": " << out.result.error.toStdString();
        EXPECT_EQ(out.result.status, c.status) << c.what;
        EXPECT_EQ(out.result.body, c.body) << c.what;
        // The error text and replied must agree: a complete reply has no error, a failed one has a
        // message. An HTTP error status such as 500 is still a complete reply.
        EXPECT_EQ(out.result.error.isEmpty(), c.replied) << c.what;
    }
}

TEST(RawHttpExchange, LimitsAndTimeOuts)
{
    // A body longer than the cap fails, announced or not.
    for (const QByteArray& reply : {QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n") + QByteArray(100, 'x'),
                                    QByteArray("HTTP/1.1 200 OK\r\n\r\n") + QByteArray(100, 'x'),
                                    QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n64\r\n")
                                        + QByteArray(100, 'x') + "\r\n0\r\n\r\n"}) {
        // Each body has 100 bytes against a cap of 50. The first announces this by its length, the
        // second can be caught only by counting what arrives, and the third announces it as chunk
        // size 64, hexadecimal for 100.
        const Outcome out = exchange(reply, true, 50);
        EXPECT_EQ(out.calls, 1);
        EXPECT_FALSE(out.result.replied);
        // The flag sets this failure apart from a broken or cut-off reply, which also leaves
        // replied false.
        EXPECT_TRUE(out.result.tooLarge) << reply.left(40).toStdString();
    }

    // A peer that never answers: the idle time-out; one that trickles: the deadline.
    QTcpServer silent;
    // Port 0 lets the system choose a free port, which serverPort() then gives for the URL.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> held;
    // The connections are accepted but their requests are not read or answered. The server owns
    // the sockets, and the list merely lets the trickle reach them.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held << silent.nextPendingConnection(); });
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()));
    for (const bool deadline : {false, true}) {
        RawHttpExchange http;
        // Each turn leaves one limit able to act within the 4 s wait. The first has 200 ms of idle
        // time and a deadline of 0, which must not fire; the second has a deadline of 300 ms with
        // an idle limit of 5 s.
        http.setIdleTimeoutMs(deadline ? 5000 : 200);
        http.setDeadlineMs(deadline ? 300 : 0);
        int calls = 0;
        RawHttpExchange::Result result;
        QObject::connect(&http, &RawHttpExchange::finished, [&](const RawHttpExchange::Result& r) {
            ++calls;
            result = r;
        });
        QTimer trickle;
        // A blank every 50 ms counts as arriving data, so this turn shows that steady input does
        // not postpone the deadline.
        QObject::connect(&trickle, &QTimer::timeout, [&] {
            for (QTcpSocket* s : held)
                s->write(" ");
        });
        if (deadline)
            trickle.start(50);
        http.start(url, RawHttpExchange::requestBytes("GET", url, "/", {}));
        ASSERT_TRUE(waitFor([&] { return calls > 0; }, 4000)) << deadline;
        EXPECT_TRUE(result.timedOut);
        EXPECT_FALSE(result.replied);
        // Both limits set timedOut, so the wording of the error is what shows which of them ended
        // the exchange.
        EXPECT_TRUE(result.error.contains(deadline ? "within" : "no progress")) << result.error.toStdString();
    }

    // Refused, and cancelled: the first fails, the second says nothing.
    {
        // Listening and closing again yields a port that was free a moment ago, so connecting to
        // it should be refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        const QUrl closed(QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort()));
        probe.close();
        RawHttpExchange refused, cancelled;
        int refusedCalls = 0, cancelledCalls = 0;
        QObject::connect(&refused, &RawHttpExchange::finished, [&] { ++refusedCalls; });
        QObject::connect(&cancelled, &RawHttpExchange::finished, [&] { ++cancelledCalls; });
        refused.start(closed, RawHttpExchange::requestBytes("GET", closed, "/", {}));
        cancelled.start(closed, RawHttpExchange::requestBytes("GET", closed, "/", {}));
        // Cancelled before the event loop has run, at a port where the exchange would otherwise
        // fail, so a failure signal would be waiting to come if cancel() did not hold it back.
        cancelled.cancel();
        ASSERT_TRUE(waitFor([&] { return refusedCalls > 0; }, 4000));
        // Gives the cancelled exchange time to report wrongly. Without it a zero count could just
        // mean that its signal was still on the way.
        plenvix::test::spin(100);
        EXPECT_EQ(refusedCalls, 1);
        EXPECT_FALSE(refused.result().replied);
        EXPECT_EQ(cancelledCalls, 0);
    }
}

TEST(RawHttpExchange, AnEndlessLineFailsAtItsBoundNotAtTheDeadline)
{
    // A peer that sends a reply head and then one line that never ends: a
    // chunk's size line, a trailer line, or the head itself. The exchange
    // gives up once the line passed its bound, long before its deadline,
    // having taken no more than a few socket buffers of the flood.
    const struct {
        const char* what;
        // Ends in the middle of a line, so the filler that follows extends that same line without
        // a break.
        QByteArray start;
        // The filler must be acceptable content for its line. The size line uses f, a hexadecimal
        // digit, so it cannot be rejected for a bad character and has to fail by its length.
        char filler;
    } cases[] = {
        {"chunk size line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", 'f'},
        {"trailer line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\nT: ", 'y'},
        {"head", "HTTP/1.1 200 OK\r\nX: ", 'h'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qint64 written = 0;
        bool peerClosed = false;
        const QByteArray flood(64 * 1024, c.filler);
        LoopbackHeadServer server([&](QTcpSocket* socket, const QByteArray&) {
            QPointer<QTcpSocket> peer(socket);
            socket->write(c.start);
            QObject::connect(socket, &QTcpSocket::disconnected, [&] { peerClosed = true; });
            // The timer is a child of the socket and goes away with it, which ends the flood. The
            // values its handler refers to live outside the handler, for the whole turn of the
            // loop.
            auto* timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, [peer, &written, &flood] {
                // At most 256 MiB in all; only what the kernel takes is written.
                if (peer && peer->state() == QAbstractSocket::ConnectedState && peer->bytesToWrite() < flood.size()
                    && written < (qint64(256) << 20)) {
                    // Reached only with less than 64 KiB still queued, so the socket's own buffer
                    // stays below 128 KiB and written follows closely what the connection really
                    // takes.
                    peer->write(flood);
                    written += flood.size();
                }
            });
            timer->start(1);
        });
        const QUrl url(server.url(QStringLiteral("/p")));
        RawHttpExchange http;
        // Both limits are far longer than the bound on a line should need, and the 25 s wait below
        // is longer still. A missing bound would thus appear as timedOut in the result, not as a
        // wait that gave up.
        http.setIdleTimeoutMs(20000);
        http.setDeadlineMs(20000);
        int calls = 0;
        RawHttpExchange::Result result;
        QObject::connect(&http, &RawHttpExchange::finished, [&](const RawHttpExchange::Result& r) {
            ++calls;
            result = r;
        });
        http.start(url, RawHttpExchange::requestBytes("GET", url, "/p", {}));
        ASSERT_TRUE(waitFor([&] { return calls > 0; }, 25000));
        EXPECT_FALSE(result.replied);
        EXPECT_FALSE(result.timedOut) << result.error.toStdString();
        EXPECT_TRUE(result.error.contains(QStringLiteral("long"))) << result.error.toStdString();
        // The exchange is still alive here, so the disconnect must come from its giving up and not
        // from its destructor.
        EXPECT_TRUE(waitFor([&] { return peerClosed; }, 5000));
        // The peer could have sent up to 256 MiB. Staying below 16 MiB, or 256 pieces of 64 KiB,
        // shows that reading stopped early.
        EXPECT_LT(written, qint64(16) << 20);
    }
}
