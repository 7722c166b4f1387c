// The registration request against a scripted HTTP peer on loopback: the
// exact request document and header fields, one outcome per request judged
// on the complete reply, and failures for refusals, empty replies and
// time-outs.
#include "TestSupport.h"

#include "config/NQRCityRequest.h"
#include "core/DefaultsKeys.h"
#include "core/DeviceInfo.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/names/HostLookup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// A one-connection HTTP peer: reads the whole request, then writes the
// reply pieces with a pause between them, then closes.
class ScriptedHttpPeer : public QObject {
public:
    explicit ScriptedHttpPeer(QList<QByteArray> pieces) : m_pieces(std::move(pieces))
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = m_server.nextPendingConnection();
            s->setParent(this);
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                request += s->readAll();
                const int head = request.indexOf("\r\n\r\n");
                if (head < 0 || m_answered)
                    return;
                const QByteArray lengthKey = "content-length:";
                const int at = request.toLower().indexOf(lengthKey);
                const int length = at < 0 ? 0 : request.mid(at + lengthKey.size(), 12).trimmed().split('\r').first().toInt();
                if (request.size() < head + 4 + length)
                    return;
                m_answered = true;
                answer(s, 0);
            });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/hmu").arg(m_server.serverPort()); }
    QByteArray body() const { return request.mid(request.indexOf("\r\n\r\n") + 4); }
    QByteArray request;

private:
    void answer(QTcpSocket* s, int i)
    {
        if (i == m_pieces.size()) {
            s->disconnectFromHost();
            return;
        }
        if (m_pieces[i] == "<stall>")
            return; // never answers further
        s->write(m_pieces[i]);
        s->flush();
        QTimer::singleShot(60, s, [this, s, i] { answer(s, i + 1); });
    }

    QTcpServer m_server;
    QList<QByteArray> m_pieces;
    bool m_answered = false;
};

struct Listener : NQRCityRequestDelegate {
    QStringList events;
    void onRCityRequestSuccess() override { events << QStringLiteral("success"); }
    void onRCityRequestFailed() override { events << QStringLiteral("failed"); }
};

// Runs one request against the address and waits for its outcome (and a
// little longer, to see that no second one follows).
QStringList runRequest(const QString& url, int timeoutMs = 5000)
{
    UserDefaults::standard().setString(url, DefaultsKeys::ServerAddress);
    Listener listener;
    NQRCityRequest request;
    request.setDelegate(&listener);
    request.setTimeoutMs(timeoutMs);
    request.start();
    QElapsedTimer clock;
    clock.start();
    while (listener.events.isEmpty() && clock.elapsed() < timeoutMs + 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const qint64 settle = clock.elapsed() + 300;
    while (clock.elapsed() < settle)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return listener.events;
}

QByteArray head(const char* extra = "") { return QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n") + extra + "\r\n"; }

} // namespace

TEST(Registration, SendsTheExactDocumentAndHeaderFields)
{
    UserDefaults& d = UserDefaults::standard();
    d.setString(QStringLiteral("13800000000"), DefaultsKeys::PhoneNumber);
    d.setString(QStringLiteral("广东省"), DefaultsKeys::PhoneLocationProv);
    d.setString(QStringLiteral("A&B<市>"), DefaultsKeys::PhoneLocationCity);
    ScriptedHttpPeer peer({head() + "<StatusCode>200</StatusCode>"});
    EXPECT_EQ(runRequest(peer.url()), QStringList{"success"});
    const QString id = DeviceInfo::getImei();
    const QString expected = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<BusiMsg><Auth>") +
                             BusiMsgDocument::accessCode() + "=" + id +
                             "</Auth><RCityRequest><IMEI>" + id +
                             "</IMEI><IMSI>13800000000</IMSI><ISDN>13800000000</ISDN><PROV>广东省</PROV>"
                             "<CITY>A&amp;B&lt;市&gt;</CITY></RCityRequest></BusiMsg>\r\n";
    EXPECT_EQ(QString::fromUtf8(peer.body()), expected);
    const QByteArray req = peer.request;
    EXPECT_TRUE(req.startsWith("POST /hmu HTTP/1.1\r\n"));
    EXPECT_TRUE(req.contains("\r\nConnection: close\r\n") || req.contains("\r\nConnection: Close\r\n"));
    EXPECT_TRUE(req.contains("\r\nCharset: UTF-8\r\n"));
    EXPECT_TRUE(req.contains("\r\nContent-Type: application/X-aims-BusiMsg\r\n"));

    // A number handed to the request goes out in place of the stored one.
    const QString handed = NQRCityRequest::document(QStringLiteral("13900000000")).toString();
    EXPECT_TRUE(handed.contains(QStringLiteral("<IMSI>13900000000</IMSI><ISDN>13900000000</ISDN>"))) << handed.toStdString();
}

// The test server given by name (the normal case of a real deployment):
// the name is looked up through the lookup that nobody waits for, and the
// request carries it in "Host".
TEST(Registration, AServerGivenByNameIsLookedUpAndNamedInHost)
{
    UserDefaults::standard().setString(QStringLiteral("13800000000"), DefaultsKeys::PhoneNumber);
    ScriptedHttpPeer peer({head() + "<StatusCode>200</StatusCode>"});
    QString byName = peer.url();
    byName.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    const int lookedUp = HostLookup::namesLookedUp();
    EXPECT_EQ(runRequest(byName), QStringList{"success"});
    EXPECT_EQ(HostLookup::namesLookedUp(), lookedUp + 1);
    const QByteArray port = QUrl(byName).authority().section(QLatin1Char(':'), 1).toLatin1();
    EXPECT_TRUE(peer.request.contains("\r\nHost: localhost:" + port + "\r\n")) << peer.request.toStdString();
}

TEST(Registration, OneOutcomeJudgedOnTheCompleteReply)
{
    struct Case { const char* name; QList<QByteArray> pieces; const char* outcome; };
    const Case cases[] = {
        {"one piece", {head() + "<StatusCode>200</StatusCode>"}, "success"},
        {"200 split over pieces", {head() + "<StatusCode>2", "0", "0</StatusCode>"}, "success"},
        {"200 in the second piece", {head() + "<Status>", "200</Status>"}, "success"},
        {"chunked body", {head("Transfer-Encoding: chunked\r\n") + "3\r\n<a>\r\n", "1\r\n2\r\n", "2\r\n00\r\n0\r\n\r\n"}, "success"},
        {"no 200", {head() + "<StatusCode>500</StatusCode>"}, "failed"},
        {"several pieces without 200", {head() + "<a>", "<b>", "</b></a>"}, "failed"},
        {"announced length 0", {head("Content-Length: 0\r\n")}, "failed"},
        // An error page is no answer, whatever its text holds.
        {"HTTP error status with 200 in the body", {"HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n\r\n200"}, "failed"},
        {"503 page that mentions 2000",
         {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 37\r\nConnection: close\r\n\r\nService unavailable, retry in 2000 ms"},
         "failed"},
        {"not UTF-8", {head() + "\xff\xfe 200"}, "failed"},
    };
    for (const Case& c : cases) {
        ScriptedHttpPeer peer(c.pieces);
        EXPECT_EQ(runRequest(peer.url()), QStringList{QString::fromLatin1(c.outcome)}) << c.name;
    }
}

TEST(Registration, RefusedConnectionAndSilentServerFail)
{
    const quint16 port = plenvix::test::freeLoopbackPort();
    EXPECT_EQ(runRequest(QStringLiteral("http://127.0.0.1:%1/hmu").arg(port)), QStringList{"failed"});
    ScriptedHttpPeer silent({"<stall>"});
    EXPECT_EQ(runRequest(silent.url(), 800), QStringList{"failed"});
    EXPECT_EQ(runRequest(QStringLiteral("not a url")), QStringList{"failed"});
}

TEST(Registration, ADeletedRequestReportsNothing)
{
    ScriptedHttpPeer peer({head() + "200"});
    UserDefaults::standard().setString(peer.url(), DefaultsKeys::ServerAddress);
    Listener listener;
    auto request = std::make_unique<NQRCityRequest>();
    request->setDelegate(&listener);
    request->start();
    request.reset();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(listener.events.isEmpty());
}

TEST(Registration, RegisterQueryDocument)
{
    const QString id = DeviceInfo::getImei();
    EXPECT_EQ(NQRegisterQueryRequest::document().toString(),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<BusiMsg><Auth>") + BusiMsgDocument::accessCode() +
                  "=" + id + "</Auth><RegisterQueryRequest><IMEI>" + id + "</IMEI></RegisterQueryRequest></BusiMsg>\r\n");
}
