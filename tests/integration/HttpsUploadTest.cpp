// The rate test's upload to an https:// address (the Qt client's), against
// a TLS peer on loopback (scripts/peers/tls_upload_peer.py, with a
// certificate for "localhost" made here and trusted by this process): the
// site's name on the wire (the name sent in the handshake, the
// certificate's name, the Host field on HTTP/1.1 although the peer offers
// HTTP/2 too), the progress read from the transfer's own socket while
// another connection of this process holds unsent bytes to the same port,
// and an error status that fails the upload.
#include "RateTestSupport.h"
#include "TlsUploadPeer.h"

#include "TestSupport.h"
#include "WaitFor.h"

#include "probes/rate/NQHttpRateConnection.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>

#include <algorithm>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ratetest;
using tlspeer::TlsUploadPeer;

namespace {

class HttpsUploadTest : public MeasurementRunTest {
protected:
    void SetUp() override
    {
        MeasurementRunTest::SetUp();
        const QString why = tlspeer::makeCertificate(plenvix::test::homeDir() + QStringLiteral("/tls"),
                                                     {QStringLiteral("localhost")}, &m_cert, &m_key);
        if (why.startsWith(QLatin1String("openssl is not installed")))
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        // This process trusts the peer's certificate, for its name only.
        m_trust = std::make_unique<tlspeer::Trust>(m_cert);
    }
    void TearDown() override
    {
        m_trust.reset();
        MeasurementRunTest::TearDown();
    }

    static NQRateMeasurement::Options upload(const QUrl& url, int size)
    {
        NQRateMeasurement::Options o;
        o.direction = NQRateMeasurement::Direction::Upload;
        o.url = url;
        o.uploadSize = size;
        o.tickLimit = 20;
        o.requestTimeoutSeconds = 30;
        return o;
    }

    QString m_cert;
    QString m_key;
    std::unique_ptr<tlspeer::Trust> m_trust;
};

// A plain connection of this process to the peer's port, holding unsent
// bytes that the peer never reads; -1 when it cannot be made.
int unreadConnection(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    static const char zeros[1 << 16] = {};
    for (int i = 0; i < 1024; ++i) {
        if (::send(fd, zeros, sizeof zeros, MSG_NOSIGNAL) <= 0)
            break;
    }
    return fd;
}

} // namespace

TEST_F(HttpsUploadTest, TheNameGoesOnTheWireAndProgressComesFromTheTransfersOwnSocket)
{
    TlsUploadPeer peer;
    ASSERT_TRUE(peer.start(m_cert, m_key, 200));
    const int other = unreadConnection(peer.port());
    ASSERT_GE(other, 0);
    const int size = 16 << 20;
    QList<int> sockets;
    MeasurementRecorder r;
    r.onInfo = [&](NQRateMeasurement* m, const QVariantMap& info) {
        if (info.contains(QStringLiteral("totalDownloadSizeLabel")) && m->connection())
            sockets << m->connection()->progressSocket();
    };
    // "localhost" comes from the hosts file; where its first address is
    // ::1, where the peer does not listen, the next one is tried.
    NQRateMeasurement m(upload(QUrl(QStringLiteral("https://localhost:%1/upload").arg(peer.port())), size), &r);
    run(m, r, 60000);
    ::close(other);
    ASSERT_TRUE(r.end.has_value()) << r.failure.value_or(QString()).toStdString();
    EXPECT_EQ(m.meter().recvDataSize(), size);

    ASSERT_TRUE(plenvix::test::waitFor([&] { return !peer.records().isEmpty(); }, 10000));
    const QJsonObject seen = peer.records().first();
    EXPECT_EQ(seen.value(QStringLiteral("sni")).toString(), QStringLiteral("localhost")) << "the name in the handshake";
    // HTTP/1.1, whose Host field carries the name: the client offers no
    // HTTP/2 (without ALPN the server speaks HTTP/1.1).
    const QString protocol = seen.value(QStringLiteral("alpn")).toString();
    EXPECT_TRUE(protocol.isEmpty() || protocol == QLatin1String("http/1.1")) << protocol.toStdString();
    EXPECT_EQ(seen.value(QStringLiteral("request")).toString(), QStringLiteral("POST /upload HTTP/1.1"));
    EXPECT_EQ(seen.value(QStringLiteral("host")).toString(), QStringLiteral("localhost:%1").arg(peer.port()));
    EXPECT_EQ(seen.value(QStringLiteral("body")).toInt(), size);

    // The other connection to the same port held more unsent bytes than
    // the transfer: it is never taken for the transfer's.
    ASSERT_FALSE(sockets.isEmpty());
    EXPECT_FALSE(sockets.contains(other)) << "the progress was read from another connection";
    EXPECT_TRUE(std::any_of(sockets.begin(), sockets.end(), [](int fd) { return fd >= 0; }))
        << "the transfer's own socket was found";
}

TEST_F(HttpsUploadTest, AnErrorStatusAfterTheWholeBodyFailsTheUpload)
{
    TlsUploadPeer peer;
    ASSERT_TRUE(peer.start(m_cert, m_key, 413));
    MeasurementRecorder r;
    NQRateMeasurement m(upload(QUrl(QStringLiteral("https://localhost:%1/upload").arg(peer.port())), 1 << 20), &r);
    run(m, r, 60000);
    ASSERT_TRUE(r.failure.has_value()) << "ended normally";
    EXPECT_EQ(*r.failure, NQHttpRateConnection::uploadRefusedText(413));
    EXPECT_EQ(m.meter().avgSpeed(), 0) << "a failure has no average";
    ASSERT_TRUE(plenvix::test::waitFor([&] { return !peer.records().isEmpty(); }, 10000));
    EXPECT_EQ(peer.records().first().value(QStringLiteral("body")).toInt(), 1 << 20) << "it took the whole body";
}

// A peer that takes the TCP connection and never answers the handshake: no
// byte of the body moved (the SYN, the handshake and the head are none of
// it), so the upload fails at its time limit with the reason for a server
// that took the connection and never answered, and stores no rate.
TEST_F(HttpsUploadTest, AnUploadWhoseHandshakeIsNeverAnsweredMovedNoBodyAndFails)
{
    QTcpServer mute; // the kernel completes its connections; nothing reads them
    ASSERT_TRUE(mute.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    NQRateMeasurement::Options o = upload(QUrl(QStringLiteral("https://127.0.0.1:%1/upload").arg(mute.serverPort())),
                                          1 << 20);
    o.tickLimit = 2;
    o.requestTimeoutSeconds = 2;
    MeasurementRecorder r;
    NQRateMeasurement m(o, &r);
    run(m, r, 20000);
    EXPECT_FALSE(r.end.has_value()) << "stored as a success with " << m.meter().recvDataSize() << " bytes";
    ASSERT_TRUE(r.failure.has_value());
    EXPECT_EQ(*r.failure, NQRateMeasurement::nothingMovedText(true));
    EXPECT_EQ(m.meter().recvDataSize(), 0) << "bytes of no body were counted";
    EXPECT_EQ(m.meter().avgSpeed(), 0);
}
