// Requests to a site by its name where one address serves many sites, as a
// CDN's does: nginx in a test namespace with two sites on one TLS address
// over HTTP/2 (the default site answers 421, the named one serves the
// files), the name answered by dnsmasq at the machine's name server address
// inside the namespace, the site's certificate trusted by the test. The
// download-rate session, the stream-size probe, the video resolvers' HTTP
// client and a page resolver each reach the named site. Downloads answered
// with an error status (404, 503, a redirect to a 404, the default site's
// 421) fail: a failed row with an average of 0 and the status in the reason.
#include "DnsmasqInNamespace.h"
#include "CountingSnapshots.h"
#include "FreshDatabase.h"
#include "NetNamespace.h"
#include "NginxPeer.h"
#include "WaitFor.h"

#include "config/NQHttpRateConfig.h"
#include "platform/net/http/HttpRequestOperation.h"
#include "probes/rate/NQHttpRateConnection.h"
#include "probes/rate/NQSessionHttpRate.h"
#include "probes/rate/NQSpeedTestPingDelay.h"
#include "probes/video/NQFileInfo.h"
#include "probes/video/NQVideoSites.h"
#include "probes/video/SohuParser.h"
#include "reports/NQReportHttpRate.h"

#include <QSslConfiguration>

#include <gtest/gtest.h>

#include <optional>

using namespace plenvix::test;

namespace {

constexpr qint64 kBigFileBytes = 2000000;

// The session's events: the info dictionaries and the finish one.
struct RateEvents : NQSessionClassDelegate {
    QList<QVariantMap> infos;
    std::optional<QVariantMap> finish;
    bool failed = false;

    void onSessionInfo(const QVariantMap& i) override { infos << i; }
    void onSessionFinish(const QVariantMap& i) override { finish = i; }
    void onSessionError(const QVariantMap&) override { failed = true; }
    void onSessionCancel(const QVariantMap&) override { failed = true; }

    qint64 bytes() const
    {
        qint64 last = 0;
        for (const QVariantMap& i : infos)
            if (i.contains(QStringLiteral("totalDownloadSizeLabel")))
                last = i.value(QStringLiteral("totalDownloadSizeLabel")).toLongLong();
        return last;
    }
    QString reason() const
    {
        for (const QVariantMap& i : infos)
            if (i.contains(QStringLiteral("info")))
                return i.value(QStringLiteral("info")).toString();
        return {};
    }
};

class SiteByNameTest : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        QString why;
        if (!canUseNetworkNamespaces(&why))
            GTEST_SKIP() << why.toStdString();
        const QString nameServer = systemNameServer();
        if (nameServer.isEmpty())
            GTEST_SKIP() << "/etc/resolv.conf names no IPv4 name server for the system resolver to ask";
        ns = std::make_unique<NetNamespace>(QStringLiteral("byname"));
        ASSERT_TRUE(ns->create(&why)) << why.toStdString();
        ASSERT_TRUE(startDnsmasq(*ns, {QStringLiteral("%1,127.0.0.1").arg(QLatin1String(NginxPeer::kSiteName))}, &why,
                                 nameServer))
            << why.toStdString();
        ASSERT_TRUE(web.start(*ns, &why)) << why.toStdString();
        ASSERT_TRUE(web.addFile(QStringLiteral("big.bin"), kBigFileBytes));

        // The site's certificate is trusted, as a public site's would be.
        trusted = QSslConfiguration::defaultConfiguration();
        QSslConfiguration withSite = trusted;
        withSite.addCaCertificate(web.certificate());
        QSslConfiguration::setDefaultConfiguration(withSite);

        inside = ns->enter(&why);
        ASSERT_TRUE(inside) << why.toStdString();
        snapshots = std::make_unique<CountingSnapshots>();
        screen.setProperty(NQSpeedTestPingDelay::PropertyName, QStringLiteral("1.5"));
    }
    void TearDown() override
    {
        snapshots.reset();
        inside.reset();
        if (!trusted.isNull())
            QSslConfiguration::setDefaultConfiguration(trusted);
        ns.reset();
        NQVideoSites::reset();
        FreshDatabase::TearDown();
    }

    QString named(const QString& path) const
    {
        return QStringLiteral("https://%1:%2%3").arg(QLatin1String(NginxPeer::kSiteName)).arg(web.tlsPort()).arg(path);
    }

    // One download-rate session to its end; its stored row.
    std::shared_ptr<NQReportHttpRate> download(const QString& address, RateEvents& events)
    {
        auto row = std::make_shared<NQHttpRateConfig>();
        row->setID(8);
        row->setDesName(QStringLiteral("下载测试"));
        row->setDest(address);
        row->setTimeout(15);
        row->setTransMode(QStringLiteral("1"));
        auto session = NQSessionClass::create<NQSessionHttpRate>();
        session->setController(&screen);
        session->setSessionConfig(row);
        session->setSessionDelegate(&events);
        session->runSession(row);
        EXPECT_TRUE(waitFor([&] { return events.finish.has_value() || events.failed; }, 30000));
        if (!events.finish)
            return nullptr;
        return events.finish->value(QStringLiteral("report")).value<std::shared_ptr<NQReportHttpRate>>();
    }

    // The access log lines for a path.
    QStringList logOf(const QString& path) const
    {
        return web.accessLog().filter(QStringLiteral("uri=") + path);
    }

    std::unique_ptr<NetNamespace> ns;
    NginxPeer web;
    QSslConfiguration trusted;
    std::unique_ptr<NetNamespace::Entered> inside;
    std::unique_ptr<CountingSnapshots> snapshots;
    QObject screen;
};

TEST_F(SiteByNameTest, TheDownloadRateMeasuresTheNamedSite)
{
    RateEvents events;
    const auto report = download(named(QStringLiteral("/big.bin")), events);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->STATE(), "1") << events.reason().toStdString();
    EXPECT_EQ(events.bytes(), kBigFileBytes) << "the whole file, not the other site's answer";
    EXPECT_GT(report->DNAVGRATE().toLongLong(), 0);
    const QStringList log = logOf(QStringLiteral("/big.bin"));
    ASSERT_EQ(log.size(), 1) << web.accessLog().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log[0].contains(QStringLiteral("host=speed.example.test sni=speed.example.test status=200")))
        << log[0].toStdString();
}

TEST_F(SiteByNameTest, TheSizeProbeAndTheVideoResolversAskTheNamedSite)
{
    const QByteArray page = "<html><head><script>var vid=\"4711\";</script></head><body>clip</body></html>";
    ASSERT_TRUE(web.addFile(QStringLiteral("clip.html"), page));
    ASSERT_TRUE(web.addFile(QStringLiteral("v4/video/info/4711.json"),
                            QByteArray(R"({"data":{"download_url":"https://cdn.example.test/4711.mp4"}})")));

    // The stream's size.
    std::optional<std::optional<QString>> size;
    NQFileInfo::getFileZiseWithURL(named(QStringLiteral("/big.bin")),
                                   [&](const std::optional<QString>& answer) { size = answer; });
    ASSERT_TRUE(waitFor([&] { return size.has_value(); }, 30000));
    EXPECT_EQ(size->value_or(QStringLiteral("none")), QString::number(kBigFileBytes));

    // The resolvers' HTTP client gets the named site's page.
    std::optional<HttpRequestOperation::Result> fetched;
    HttpRequestOperation operation{QNetworkRequest(QUrl(named(QStringLiteral("/clip.html"))))};
    operation.start([&](const HttpRequestOperation::Result& r) { fetched = r; });
    ASSERT_TRUE(waitFor([&] { return fetched.has_value(); }, 30000));
    EXPECT_TRUE(fetched->ok) << fetched->error.toStdString();
    EXPECT_EQ(fetched->status, 200);
    EXPECT_EQ(fetched->body, page);

    // A page resolver: the page, then the information interface, both on
    // the named site.
    NQVideoSites::setSohuInfoBase(named(QString()));
    std::optional<QString> stream;
    SohuParser parser;
    parser.getM3U8URLByVideoID(named(QStringLiteral("/clip.html")), [&](const QString& address) { stream = address; });
    ASSERT_TRUE(waitFor([&] { return stream.has_value(); }, 30000));
    EXPECT_EQ(*stream, QStringLiteral("https://cdn.example.test/4711.mp4"));

    for (const QString& path : {QStringLiteral("/big.bin"), QStringLiteral("/clip.html"),
                                QStringLiteral("/v4/video/info/4711.json")}) {
        for (const QString& line : logOf(path))
            EXPECT_TRUE(line.contains(QStringLiteral("host=speed.example.test"))) << line.toStdString();
    }
    EXPECT_TRUE(web.accessLog().filter(QStringLiteral("status=421")).isEmpty())
        << web.accessLog().join(QLatin1Char('\n')).toStdString();
}

TEST_F(SiteByNameTest, ADownloadAnsweredWithAnErrorStatusIsAFailedTest)
{
    const struct {
        const char* label;
        QString address;
        int status;
    } cases[] = {
        {"not found", QStringLiteral("http://127.0.0.1:%1/missing.bin").arg(web.plainPort()), 404},
        {"unavailable", QStringLiteral("http://127.0.0.1:%1/busy").arg(web.plainPort()), 503},
        {"redirected to a missing file", QStringLiteral("http://127.0.0.1:%1/moved").arg(web.plainPort()), 404},
        {"the address's default site", QStringLiteral("https://127.0.0.1:%1/big.bin").arg(web.tlsPort()), 421},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RateEvents events;
        const auto report = download(c.address, events);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->STATE(), "0");
        EXPECT_EQ(report->DNAVGRATE(), "0");
        EXPECT_EQ(report->DNMAXRATE(), "0") << "no tick had counted a byte";
        EXPECT_EQ(report->UPORDN(), "2");
        EXPECT_EQ(events.reason(), NQHttpRateConnection::errorStatusText(c.status));
        EXPECT_EQ(events.reason(), QStringLiteral("服务器返回错误(HTTP %1)").arg(c.status));
        EXPECT_EQ(events.bytes(), 0) << "the error page's body is not counted";
    }
}

} // namespace
