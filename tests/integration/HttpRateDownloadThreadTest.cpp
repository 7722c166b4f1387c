// The rate transfer's download on a thread of its own, against real peers on
// loopback (the stand-in, and a scripted peer that writes exactly the bytes
// a case needs): bodies framed by Content-Length, chunked coding or the end
// of the connection counted exactly, an error status that fails the
// download with nothing of its body counted, the transport's failures with
// their texts, the time-out from the last byte, poll() taking the count at
// once, a name looked up and a redirect followed, and cancel (or deletion
// inside a report) ending the worker thread with nothing reported after it.
#include "RateTestSupport.h"

#include "platform/net/http/CountingHttpGet.h"
#include "platform/net/names/HostLookup.h"
#include "probes/rate/NQHttpRateConnection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <memory>
#include <optional>
#include <vector>

using namespace ratetest;
using plenvix::server::ScriptedReply;
using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

// This process's threads that carry the download worker's name.
int workerThreads()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    int n = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == CountingHttpGet::ThreadName)
            ++n;
    }
    return n;
}

// What a connection reports, in order.
struct ConnectionRecorder : NQHttpRateConnectionDelegate {
    QStringList order; // "response", "data", "finish", "fail"
    qint64 contentLength = -1;
    qint64 received = 0;
    std::optional<QString> failure;
    bool finished = false;
    QElapsedTimer clock;
    qint64 endedAtMs = -1;
    std::function<void(NQHttpRateConnection*)> onData;

    ConnectionRecorder() { clock.start(); }
    bool ended() const { return finished || failure.has_value(); }

    void rateConnectionDidReceiveResponse(NQHttpRateConnection*, qint64 length) override
    {
        order << QStringLiteral("response");
        contentLength = length;
    }
    void rateConnectionDidReceiveData(NQHttpRateConnection* c, qint64 length) override
    {
        EXPECT_GT(length, 0);
        if (order.isEmpty() || order.last() != QLatin1String("data"))
            order << QStringLiteral("data");
        received += length;
        if (onData)
            onData(c);
    }
    void rateConnectionDidFinishLoading(NQHttpRateConnection*) override
    {
        order << QStringLiteral("finish");
        finished = true;
        endedAtMs = clock.elapsed();
    }
    void rateConnectionDidFail(NQHttpRateConnection*, const QString& description) override
    {
        order << QStringLiteral("fail");
        failure = description;
        endedAtMs = clock.elapsed();
    }
};

// A peer on 127.0.0.1 that answers every request with the same scripted
// steps: bytes written after a pause each; then it closes the connection,
// or keeps it open and silent.
class ScriptedPeer {
public:
    struct Step {
        QByteArray bytes;
        int pauseMs = 0; // before these bytes
    };

    ScriptedPeer(std::vector<Step> steps, bool closeAtEnd)
        : m_steps(std::move(steps))
        , m_closeAtEnd(closeAtEnd)
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                take(socket);
        });
    }

    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    const QList<QByteArray>& heads() const { return m_heads; }
    // Milliseconds on clock() when the last step was written; -1 before.
    qint64 lastWriteMs() const { return m_lastWriteMs; }
    const QElapsedTimer& clock() const { return m_clock; }

private:
    void take(QTcpSocket* socket)
    {
        auto head = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
            if (head->endsWith("\r\n\r\n"))
                return;
            *head += socket->readAll();
            if (!head->contains("\r\n\r\n"))
                return;
            m_heads << *head;
            step(socket, 0);
        });
    }

    void step(QTcpSocket* socket, size_t index)
    {
        if (index == m_steps.size()) {
            if (m_closeAtEnd)
                socket->disconnectFromHost();
            return;
        }
        QTimer::singleShot(m_steps[index].pauseMs, socket, [this, socket, index] {
            socket->write(m_steps[index].bytes);
            socket->flush();
            m_lastWriteMs = m_clock.elapsed();
            step(socket, index + 1);
        });
    }

    std::vector<Step> m_steps;
    bool m_closeAtEnd;
    QList<QByteArray> m_heads;
    QElapsedTimer m_clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    qint64 m_lastWriteMs = -1;
    QTcpServer m_server;
};

QByteArray filler(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

// A chunked body of `size` bytes in chunks of `chunk` bytes.
QByteArray chunked(qsizetype size, qsizetype chunk)
{
    QByteArray out;
    for (qsizetype at = 0; at < size; at += chunk) {
        const qsizetype n = std::min(chunk, size - at);
        out += QByteArray::number(n, 16) + "\r\n" + filler(n) + "\r\n";
    }
    return out + "0\r\n\r\n";
}

class HttpRateDownloadThreadTest : public StandInRateTest {
protected:
    // Starts a download and runs it to its end (bounded; the bound is no
    // measurement); then nothing more comes, and no worker is left.
    std::unique_ptr<NQHttpRateConnection> run(const QUrl& url, ConnectionRecorder& r, int timeoutSeconds = 30,
                                              bool ownThread = true)
    {
        auto connection = NQHttpRateConnection::startDownload(url, timeoutSeconds, &r);
        EXPECT_EQ(connection->isOwnThreadDownload(), ownThread);
        EXPECT_TRUE(connection->isRunning());
        EXPECT_TRUE(r.order.isEmpty()) << "nothing is reported from the start";
        EXPECT_TRUE(waitFor([&] { return r.ended(); }, 30000));
        EXPECT_FALSE(connection->isRunning());
        const QStringList order = r.order;
        spin(200);
        EXPECT_EQ(r.order, order) << "nothing after the end";
        EXPECT_EQ(workerThreads(), 0);
        return connection;
    }
};

} // namespace

TEST_F(HttpRateDownloadThreadTest, BodiesAreCountedExactlyByTheirFraming)
{
    ScriptedReply pieces;
    pieces.body = filler(300001).toStdString();
    pieces.chunkedEncoding = true;
    pieces.chunks = 5;
    pieces.pauseMs = 50;
    const QByteArray bigChunked = chunked(4000000, 65537);
    const struct Case {
        const char* label;
        std::optional<ScriptedReply> standIn; // the stand-in's /download/<size> when set or no peer
        std::vector<ScriptedPeer::Step> peer;
        bool closeAtEnd;
        qint64 size;
        qint64 announced;
    } cases[] = {
        {"Content-Length, 20 MB from the stand-in", std::nullopt, {}, true, 20000000, 20000000},
        {"chunked in pieces from the stand-in", pieces, {}, true, 300001, 0},
        {"chunked, many chunks in one write",
         std::nullopt,
         {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + bigChunked}},
         false,
         4000000,
         0},
        {"chunked, size lines and line ends split across writes, a trailer, the peer stays open",
         std::nullopt,
         {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1"},
          {"0;name=value\r\n0123456789abcdef", 30},
          {"\r", 30},
          {"\n3\r\nxyz\r\n0\r\nX-Trailer: 1\r\n", 30},
          {"\r\n", 30}},
         false,
         19,
         0},
        {"close-delimited, 5 MB in three writes",
         std::nullopt,
         {{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + filler(1000000)},
          {filler(3000000), 20},
          {filler(1000000), 20}},
         true,
         5000000,
         0},
        {"interim 100 first, the head split, the peer stays open",
         std::nullopt,
         {{"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Le"}, {"ngth: 5\r\n\r\nhello", 30}},
         false,
         5,
         5},
        {"bytes after the announced body are not counted",
         std::nullopt,
         {{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef"}},
         false,
         3,
         3},
        {"Content-Length: 0", std::nullopt, {{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}}, false, 0, 0},
        {"204 without a length", std::nullopt, {{"HTTP/1.1 204 No Content\r\n\r\n"}}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        server->clearScripts();
        if (c.standIn)
            server->script("GET /download/", *c.standIn);
        std::unique_ptr<ScriptedPeer> peer;
        QUrl address = url(QStringLiteral("/download/%1").arg(c.size));
        if (!c.peer.empty()) {
            peer = std::make_unique<ScriptedPeer>(c.peer, c.closeAtEnd);
            address = QUrl(peer->url(QStringLiteral("/body")));
        }
        ConnectionRecorder r;
        run(address, r);
        EXPECT_TRUE(r.finished) << r.failure.value_or(QString()).toStdString();
        EXPECT_EQ(r.received, c.size);
        EXPECT_EQ(r.contentLength, c.announced);
        const QStringList expected = c.size > 0 ? QStringList{"response", "data", "finish"}
                                                : QStringList{"response", "finish"};
        EXPECT_EQ(r.order, expected);
    }
}

TEST_F(HttpRateDownloadThreadTest, TheRequestHeadIsTheClientsWithTheRateFields)
{
    ScriptedPeer peer({{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}}, false);
    ConnectionRecorder r;
    run(QUrl(peer.url(QStringLiteral("/download/2?x=%2F1"))), r);
    ASSERT_EQ(peer.heads().size(), 1);
    const QList<QByteArray> lines = peer.heads().first().trimmed().split('\n');
    QList<QByteArray> trimmed;
    for (const QByteArray& line : lines)
        trimmed << line.trimmed();
    const QByteArray host = "Host: " + QUrl(peer.url({})).authority().toLatin1();
    EXPECT_EQ(trimmed.mid(0, 4), (QList<QByteArray>{"GET /download/2?x=%2F1 HTTP/1.1", host,
                                                      "Content-Type: multipart/form-data;boundary=?",
                                                      "Connection: Keep-Alive"}));
    EXPECT_EQ(trimmed.value(4), "Accept-Encoding: identity") << "the body is counted as it comes";
    EXPECT_TRUE(trimmed.value(5).startsWith("Accept-Language: "));
    EXPECT_EQ(trimmed.value(6), "User-Agent: Mozilla/5.0");
    EXPECT_EQ(trimmed.size(), 7);
}

TEST_F(HttpRateDownloadThreadTest, AnErrorStatusFailsTheDownloadWithoutCountingItsBody)
{
    // The own-thread client (from the stand-in, and from a peer that closes
    // after its body) and, after a redirect, the Qt client: the final
    // reply's status fails the download at its head.
    ScriptedReply notFound;
    notFound.httpStatus = 404;
    server->script("GET /download/", notFound);
    ScriptedPeer closed({{"HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n\r\noops"}}, true);
    const QByteArray location = url(QStringLiteral("/download/5000")).toEncoded();
    ScriptedPeer redirect({{"HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 5\r\n\r\nmoved"}},
                          false);
    const struct {
        const char* label;
        QUrl address;
        int status;
    } cases[] = {
        {"404 with a body", url(QStringLiteral("/download/5000")), 404},
        {"500, body to the close", QUrl(closed.url(QStringLiteral("/x"))), 500},
        {"redirected to a 404", QUrl(redirect.url(QStringLiteral("/x"))), 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ConnectionRecorder r;
        run(c.address, r);
        EXPECT_FALSE(r.finished);
        EXPECT_EQ(r.failure.value_or(QString()), NQHttpRateConnection::errorStatusText(c.status));
        EXPECT_EQ(r.received, 0) << "the error page is no measure of the link";
        EXPECT_EQ(r.order.value(r.order.size() - 1), QStringLiteral("fail"));
        EXPECT_FALSE(r.order.contains(QStringLiteral("data")));
    }
}

TEST_F(HttpRateDownloadThreadTest, TransportFailuresFailWithAClearText)
{
    ScriptedReply cut;
    cut.cutAfter = 1000;
    ScriptedPeer silentClose({}, true);
    ScriptedPeer notHttp({{"SSH-2.0-peer\r\n\r\n"}}, false);
    ScriptedPeer headCut({{"HTTP/1.1 200 OK\r\nContent-Len"}}, true);
    ScriptedPeer chunkCut({{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n01234"}}, true);
    ScriptedPeer badChunk({{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}}, false);
    const struct {
        const char* label;
        QUrl url;
        std::optional<ScriptedReply> rule;
        QString failure;
        qint64 received;
    } cases[] = {
        {"refused port", refusedUrl(QStringLiteral("/download/1000")), std::nullopt, "Connection refused", 0},
        {"closed without a reply", QUrl(silentClose.url("/x")), std::nullopt, "Connection closed without a reply", 0},
        {"closed in the head", QUrl(headCut.url("/x")), std::nullopt, "Connection closed in the reply's head", 0},
        {"cut off midway", url(QStringLiteral("/download/5000")), cut,
         "Connection closed before the whole body arrived", 1000},
        {"chunked body cut off", QUrl(chunkCut.url("/x")), std::nullopt,
         "Connection closed before the whole body arrived", 5},
        {"not HTTP", QUrl(notHttp.url("/x")), std::nullopt, "The server's reply is not HTTP", 0},
        {"bad chunk size", QUrl(badChunk.url("/x")), std::nullopt, "The reply's chunked body is malformed", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server->clearScripts();
        if (c.rule)
            server->script("GET /download/", *c.rule);
        ConnectionRecorder r;
        run(c.url, r);
        ASSERT_TRUE(r.failure.has_value());
        EXPECT_EQ(*r.failure, c.failure);
        EXPECT_EQ(r.received, c.received);
        EXPECT_EQ(r.order.last(), "fail");
    }
}

TEST_F(HttpRateDownloadThreadTest, APeerThatStopsSendingHitsTheTimeOutCountedFromTheLastByte)
{
    // A time-out of 1 s: the request's own limit is one second later, 2 s.
    const int limitMs = 2000;
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
    const struct {
        const char* label;
        std::vector<ScriptedPeer::Step> steps;
        qint64 received;
        bool answered;
    } cases[] = {
        {"silent before the head", {}, 0, false},
        {"silent after some of the body", {{head + filler(1000)}}, 1000, true},
        // Longer than the limit in all, never silent for as long: only the
        // silence after the last byte ends it.
        {"a trickle, then silent",
         {{head + "a"}, {"b", 700}, {"c", 700}, {"d", 700}, {"e", 700}},
         5,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedPeer peer(c.steps, false);
        ConnectionRecorder r;
        const qint64 startMs = peer.clock().elapsed();
        run(QUrl(peer.url(QStringLiteral("/x"))), r, 1);
        ASSERT_TRUE(r.failure.has_value());
        EXPECT_EQ(*r.failure, NQHttpRateConnection::timedOutText());
        EXPECT_EQ(r.received, c.received);
        EXPECT_EQ(r.order.contains("response"), c.answered);
        // Never before the limit has passed since the last byte (or the start).
        const qint64 quietFromMs = peer.lastWriteMs() >= 0 ? peer.lastWriteMs() : startMs;
        const qint64 endedOnPeerClockMs = startMs + r.endedAtMs;
        EXPECT_GE(endedOnPeerClockMs - quietFromMs, limitMs - 5);
    }
}

TEST_F(HttpRateDownloadThreadTest, PollReportsAtOnceWhatArrivedHeadFirst)
{
    ConnectionRecorder r;
    auto connection = NQHttpRateConnection::startDownload(url(QStringLiteral("/download/1000000")), 30, &r);
    ASSERT_TRUE(connection->isOwnThreadDownload());
    // The worker reads on without this thread's event loop: only poll() is
    // called here, the loop does not run, so nothing else can report.
    QElapsedTimer clock;
    clock.start();
    while (r.received < 1000000 && clock.elapsed() < 10000) {
        QThread::msleep(20);
        connection->poll();
    }
    ASSERT_EQ(r.received, 1000000);
    EXPECT_EQ(r.order, (QStringList{"response", "data"})) << "the end comes from the event loop";
    EXPECT_EQ(r.contentLength, 1000000);
    ASSERT_TRUE(waitFor([&] { return r.ended(); }, 10000));
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.received, 1000000);
}

TEST_F(HttpRateDownloadThreadTest, ANameIsLookedUpAndARedirectGoesToTheQtClient)
{
    // "localhost" from the hosts file; its first address may be ::1, where
    // the stand-in does not listen: the next one is tried.
    ConnectionRecorder named;
    QUrl byName = url(QStringLiteral("/download/1000"));
    byName.setHost(QStringLiteral("localhost"));
    run(byName, named);
    EXPECT_TRUE(named.finished) << named.failure.value_or(QString()).toStdString();
    EXPECT_EQ(named.received, 1000);

    const QByteArray location = url(QStringLiteral("/download/1234")).toEncoded();
    ScriptedPeer redirect({{"HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 5\r\n\r\nmoved"}},
                          false);
    ConnectionRecorder moved;
    auto connection = NQHttpRateConnection::startDownload(QUrl(redirect.url(QStringLiteral("/x"))), 30, &moved);
    ASSERT_TRUE(waitFor([&] { return moved.ended(); }, 30000));
    EXPECT_TRUE(moved.finished) << moved.failure.value_or(QString()).toStdString();
    EXPECT_FALSE(connection->isOwnThreadDownload());
    EXPECT_EQ(moved.received, 1234) << "the redirect's own body is not counted";
    // The Qt client reports the redirect's head too, then the final one.
    EXPECT_EQ(moved.order.mid(moved.order.size() - 3), (QStringList{"response", "data", "finish"}));
    EXPECT_EQ(moved.contentLength, 1234);
    EXPECT_EQ(redirect.heads().size(), 2) << "asked again by the Qt client";
    EXPECT_EQ(workerThreads(), 0);
}

TEST_F(HttpRateDownloadThreadTest, TheQtClientsRequestByNameGoesToALookedUpAddressWithTheSameBytes)
{
    // The request with an address goes there, with the name first in the
    // head and as the certificate's name.
    QUrl named(QStringLiteral("https://rate.example.test:8443/d?x=1"));
    for (const QNetworkRequest& request :
         {NQHttpRateConnection::downloadRequest(named, 30, QHostAddress(QStringLiteral("192.0.2.7"))),
          NQHttpRateConnection::uploadRequest(named, 30, 10, QHostAddress(QStringLiteral("192.0.2.7")))}) {
        EXPECT_EQ(request.url().host(), QStringLiteral("192.0.2.7"));
        EXPECT_EQ(request.rawHeaderList().value(0), "Host");
        EXPECT_EQ(request.rawHeader("Host"), "rate.example.test:8443");
        EXPECT_EQ(request.peerVerifyName(), QStringLiteral("rate.example.test"));
        // HTTP/2 would take the authority from the address and drop "Host".
        EXPECT_FALSE(request.attribute(QNetworkRequest::Http2AllowedAttribute, true).toBool());
    }
    // A server given by its address is the same either way.
    const QUrl literal(QStringLiteral("https://192.0.2.7:8443/d"));
    const QHostAddress address(QStringLiteral("192.0.2.7"));
    for (const QNetworkRequest& byAddress : {NQHttpRateConnection::downloadRequest(literal, 30, address),
                                             NQHttpRateConnection::uploadRequest(literal, 30, 10, address)})
        EXPECT_TRUE(byAddress.attribute(QNetworkRequest::Http2AllowedAttribute, true).toBool());

    // An HTTPS transfer by name (the Qt client's) asks the cancellable
    // lookup, not the client's own.
    {
        const int before = HostLookup::pendingLookups();
        ConnectionRecorder tls;
        auto connection = NQHttpRateConnection::startDownload(QUrl(QStringLiteral("https://localhost:9/d")), 5, &tls);
        EXPECT_EQ(HostLookup::pendingLookups(), before + 1);
        EXPECT_TRUE(connection->isRunning());
        connection->cancel();
        EXPECT_EQ(HostLookup::pendingLookups(), before) << "the cancel drops the lookup";
    }

    // A redirect to a name ("localhost" from the hosts file; where ::1 comes
    // first, where nothing listens, the next address is tried): the same
    // bytes on the wire as the Qt client sends when it looks the name up.
    ScriptedPeer target({{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"}}, false);
    named = QUrl(target.url(QStringLiteral("/download/3?x=1")));
    named.setHost(QStringLiteral("localhost"));
    {
        QNetworkAccessManager manager;
        QNetworkReply* reply = manager.get(NQHttpRateConnection::downloadRequest(named, 30));
        ASSERT_TRUE(waitFor([&] { return reply->isFinished(); }, 10000));
        delete reply;
    }
    ScriptedPeer redirect(
        {{"HTTP/1.1 302 Found\r\nLocation: " + named.toEncoded() + "\r\nContent-Length: 5\r\n\r\nmoved"}}, false);
    ConnectionRecorder moved;
    auto connection = NQHttpRateConnection::startDownload(QUrl(redirect.url(QStringLiteral("/x"))), 30, &moved);
    ASSERT_TRUE(waitFor([&] { return moved.ended(); }, 30000));
    EXPECT_TRUE(moved.finished) << moved.failure.value_or(QString()).toStdString();
    EXPECT_EQ(moved.received, 3);
    ASSERT_EQ(target.heads().size(), 2);
    EXPECT_EQ(target.heads()[1], target.heads()[0]);
}

TEST_F(HttpRateDownloadThreadTest, CancelOrDeletionMidTransferEndsTheThreadAndReportsNothingMore)
{
    const QUrl endless = url(QStringLiteral("/download/1099511627776"));
    for (const bool insideAReport : {false, true}) {
        SCOPED_TRACE(insideAReport ? "deleted inside a report" : "cancelled");
        ConnectionRecorder r;
        auto connection = NQHttpRateConnection::startDownload(endless, 30, &r);
        ASSERT_TRUE(connection->isOwnThreadDownload());
        if (insideAReport) {
            r.onData = [&](NQHttpRateConnection*) {
                if (r.received > (1 << 20))
                    connection.reset();
            };
            ASSERT_TRUE(waitFor([&] { return !connection; }, 10000));
        } else {
            ASSERT_TRUE(waitFor([&] { return r.received > (1 << 20); }, 10000));
            EXPECT_EQ(workerThreads(), 1);
            connection->cancel();
            EXPECT_FALSE(connection->isRunning());
        }
        EXPECT_EQ(workerThreads(), 0) << "joined by the time it returns";
        const QStringList order = r.order;
        const qint64 received = r.received;
        spin(300);
        EXPECT_EQ(r.order, order);
        EXPECT_EQ(r.received, received);
        EXPECT_FALSE(r.ended());
    }
    // Cancelled before anything arrived, and destroyed right after its start.
    ScriptedPeer silent({}, false);
    ConnectionRecorder r;
    auto connection = NQHttpRateConnection::startDownload(QUrl(silent.url(QStringLiteral("/x"))), 30, &r);
    spin(50);
    connection->cancel();
    connection.reset();
    NQHttpRateConnection::startDownload(endless, 30, &r).reset();
    EXPECT_EQ(workerThreads(), 0);
    spin(200);
    EXPECT_TRUE(r.order.isEmpty());
}
