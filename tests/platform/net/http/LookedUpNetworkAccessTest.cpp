// The network access manager whose requests look their server's name up
// through the lookup that nobody waits for, against a loopback peer that
// records each whole request and answers with scripted raw bytes: the
// request by name reaches the peer with the name in "Host" and its body,
// redirects are followed by name as the redirect policy says, failures end
// the reply with Qt's errors, and a reply made on a worker thread with an
// event loop of its own works too. Names come from the hosts file
// ("localhost"): no name server is asked here.
#include "platform/net/http/LookedUpNetworkAccess.h"
#include "platform/net/names/HostLookup.h"

#include "WaitFor.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using plenvix::test::waitFor;

namespace {

// One whole request as the peer read it.
struct NamePeerRequest {
    QByteArray method;
    QByteArray target;
    QByteArray head;
    QByteArray body;
    QByteArray field(const QByteArray& name) const
    {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// An HTTP/1.1 peer on 127.0.0.1: reads each request with its
// Content-Length body and answers with the bytes the test's handler gives,
// then closes the connection.
class NamePeer {
public:
    using Handler = std::function<QByteArray(const NamePeerRequest&)>;
    explicit NamePeer(Handler handler)
        : m_handler(std::move(handler))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // The address by name.
    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://localhost:%1%2").arg(port()).arg(path)); }
    QList<NamePeerRequest> requests;

private:
    void serve(QTcpSocket* socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            NamePeerRequest request;
            request.head = buffer->left(end + 4);
            const QList<QByteArray> line = request.head.left(request.head.indexOf("\r\n")).split(' ');
            request.method = line.value(0);
            request.target = line.value(1);
            const qsizetype length = request.field("Content-Length").toLongLong();
            if (buffer->size() < end + 4 + length)
                return;
            request.body = buffer->mid(end + 4, length);
            buffer->clear();
            requests.append(request);
            socket->write(m_handler(request));
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    Handler m_handler;
};

QByteArray rawAnswer(int status, const QByteArray& body, const QByteArray& fields = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n" + fields
           + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The reply's outcome once it has finished (waited for up to 10 s).
struct ReplyOutcome {
    bool finished = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QUrl url;
};

ReplyOutcome waitForReply(QNetworkReply* reply)
{
    ReplyOutcome out;
    QByteArray body;
    const QMetaObject::Connection reading =
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { body += reply->readAll(); });
    out.finished = waitFor([&] { return reply->isFinished(); }, 10000);
    QObject::disconnect(reading);
    body += reply->readAll();
    out.error = reply->error();
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = body;
    out.url = reply->url();
    return out;
}

} // namespace

TEST(LookedUpNetworkAccess, ARequestByNameReachesThePeerWithTheNameInHostAndItsBody)
{
    NamePeer peer([](const NamePeerRequest& r) {
        return rawAnswer(200, "took " + r.body, "Content-Type: text/plain\r\nX-Extra: 1\r\n");
    });
    LookedUpNetworkAccess manager;
    const int lookedUp = HostLookup::namesLookedUp();

    QNetworkRequest request(peer.url(QStringLiteral("/post?a=1")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain"));
    std::unique_ptr<QNetworkReply> reply(manager.post(request, QByteArray("hello")));
    const ReplyOutcome out = waitForReply(reply.get());
    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.error, QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.body, "took hello");
    EXPECT_EQ(out.url, peer.url(QStringLiteral("/post?a=1"))) << "the reply names the address by name";
    EXPECT_EQ(reply->rawHeader("X-Extra"), "1");
    EXPECT_EQ(reply->header(QNetworkRequest::ContentLengthHeader).toInt(), 10);
    EXPECT_EQ(HostLookup::namesLookedUp(), lookedUp + 1) << "the name went through the lookup nobody waits for";

    ASSERT_EQ(peer.requests.size(), 1);
    const NamePeerRequest& got = peer.requests.first();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.target, "/post?a=1");
    EXPECT_EQ(got.field("Host"), QByteArray("localhost:") + QByteArray::number(peer.port()));
    EXPECT_EQ(got.field("Content-Type"), "text/plain");
    EXPECT_EQ(got.body, "hello");
}

TEST(LookedUpNetworkAccess, RedirectsAreFollowedByNameAsThePolicySays)
{
    struct Case {
        const char* name;
        QByteArray method;    // of the first request
        int status;           // of the redirect
        bool manual;          // the request's own policy is manual
        QByteArray nextMethod; // what reaches the second path ("" when not followed)
        QByteArray nextBody;
    };
    const Case cases[] = {
        {"301 after a GET", "GET", 301, false, "GET", ""},
        {"302 after a POST goes on as a GET", "POST", 302, false, "GET", ""},
        {"303 after a POST goes on as a GET", "POST", 303, false, "GET", ""},
        {"307 after a POST repeats it", "POST", 307, false, "POST", "payload"},
        {"308 after a PUT repeats it", "PUT", 308, false, "PUT", "payload"},
        {"a manual policy gets the redirect itself", "GET", 302, true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quint16 port = 0;
        NamePeer peer([&](const NamePeerRequest& r) {
            if (r.target == "/first")
                return rawAnswer(c.status, "moved",
                              "Location: http://localhost:" + QByteArray::number(port) + "/second\r\n");
            return rawAnswer(200, "second");
        });
        port = peer.port();
        LookedUpNetworkAccess manager;
        const int lookedUp = HostLookup::namesLookedUp();
        QNetworkRequest request(peer.url(QStringLiteral("/first")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain"));
        if (c.manual)
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QList<QUrl> redirects;
        std::unique_ptr<QNetworkReply> reply(c.method == "GET"    ? manager.get(request)
                                             : c.method == "POST" ? manager.post(request, QByteArray("payload"))
                                                                  : manager.sendCustomRequest(request, c.method, QByteArray("payload")));
        QObject::connect(reply.get(), &QNetworkReply::redirected, [&](const QUrl& to) { redirects << to; });
        const ReplyOutcome out = waitForReply(reply.get());
        ASSERT_TRUE(out.finished);
        EXPECT_EQ(out.error, QNetworkReply::NoError) << reply->errorString().toStdString();
        if (c.nextMethod.isEmpty()) {
            EXPECT_EQ(out.status, c.status);
            EXPECT_EQ(out.body, "moved");
            EXPECT_EQ(peer.requests.size(), 1);
            continue;
        }
        EXPECT_EQ(out.status, 200);
        EXPECT_EQ(out.body, "second") << "nothing of the redirect's own body";
        EXPECT_EQ(out.url, peer.url(QStringLiteral("/second")));
        EXPECT_EQ(redirects, QList<QUrl>{peer.url(QStringLiteral("/second"))});
        EXPECT_EQ(HostLookup::namesLookedUp(), lookedUp + 2) << "each name looked up the same way";
        ASSERT_EQ(peer.requests.size(), 2);
        EXPECT_EQ(peer.requests[0].body, c.method == "GET" ? QByteArray() : QByteArray("payload"));
        EXPECT_EQ(peer.requests[1].method, c.nextMethod);
        EXPECT_EQ(peer.requests[1].body, c.nextBody);
        EXPECT_EQ(peer.requests[1].field("Host"), QByteArray("localhost:") + QByteArray::number(peer.port()));
    }
}

TEST(LookedUpNetworkAccess, FailuresEndTheReplyWithQtsErrors)
{
    LookedUpNetworkAccess manager;

    // A name that cannot be asked at all: no name server is asked for it.
    {
        std::unique_ptr<QNetworkReply> reply(
            manager.get(QNetworkRequest(
                QUrl(QStringLiteral("http://%1test/").arg((QString(60, QLatin1Char('a')) + QLatin1Char('.')).repeated(5))))));
        EXPECT_FALSE(reply->isFinished()) << "nothing ends inside get()";
        const ReplyOutcome out = waitForReply(reply.get());
        ASSERT_TRUE(out.finished);
        EXPECT_EQ(out.error, QNetworkReply::HostNotFoundError);
        EXPECT_TRUE(out.body.isEmpty());
    }
    // Nobody listens at the address the name has.
    {
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            closedPort = probe.serverPort();
        }
        std::unique_ptr<QNetworkReply> reply(
            manager.get(QNetworkRequest(QUrl(QStringLiteral("http://localhost:%1/").arg(closedPort)))));
        const ReplyOutcome out = waitForReply(reply.get());
        ASSERT_TRUE(out.finished);
        EXPECT_EQ(out.error, QNetworkReply::ConnectionRefusedError);
        EXPECT_EQ(out.status, 0);
    }
    // An error status is an answer like any other, with its body.
    {
        NamePeer peer([](const NamePeerRequest&) { return rawAnswer(404, "none here"); });
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(peer.url(QStringLiteral("/missing")))));
        const ReplyOutcome out = waitForReply(reply.get());
        ASSERT_TRUE(out.finished);
        EXPECT_EQ(out.error, QNetworkReply::ContentNotFoundError);
        EXPECT_EQ(out.status, 404);
        EXPECT_EQ(out.body, "none here");
    }
    // abort() ends the reply at once, finished() included, as Qt's replies do.
    {
        NamePeer peer([](const NamePeerRequest&) { return rawAnswer(200, "late"); });
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(peer.url(QStringLiteral("/x")))));
        int finished = 0;
        QObject::connect(reply.get(), &QNetworkReply::finished, [&] { ++finished; });
        reply->abort();
        EXPECT_EQ(finished, 1);
        EXPECT_TRUE(reply->isFinished());
        EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
        plenvix::test::spin(200);
        EXPECT_EQ(finished, 1) << "nothing of the dropped lookup or transfer comes later";
        EXPECT_TRUE(peer.requests.isEmpty());
    }
}

// The cell-map download and the uploader wait on worker threads with event
// loops of their own: the lookup's answer comes back to that thread.
TEST(LookedUpNetworkAccess, AReplyMadeOnAWorkerThreadWithItsOwnEventLoop)
{
    NamePeer peer([](const NamePeerRequest&) { return rawAnswer(200, "from the worker"); });
    const QUrl url = peer.url(QStringLiteral("/w"));
    QByteArray body;
    int error = -1;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        LookedUpNetworkAccess manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        body = reply->readAll();
        error = reply->error();
        done = true;
    });
    // The peer answers on this thread.
    const bool ended = waitFor([&] { return done.load(); }, 15000);
    worker.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(error, QNetworkReply::NoError);
    EXPECT_EQ(body, "from the worker");
}
