// The server queries against the stand-in: device authorisation, the city
// and base-station file of the serving cell (gzip and zlib, stored whole or
// not at all), one base station, the rankings, both registration forms, the
// form-data picture and the history query's failures.
#include "UploaderTestSupport.h"

#include "core/NQCompression.h"
#include "platform/foundation/NotificationCenter.h"
#include "radio/NQCellMapDownloader.h"
#include "radio/NQCellMapRequest.h"
#include "radio/NQCellMapTable.h"
#include "radio/NQHistorySearchRequest.h"
#include "radio/NQLiveSignalSource.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <zlib.h>

using namespace uploadtest;
using plenvix::server::ScriptedReply;

namespace {
using K = NQLiveSignalSource;

const char* kBsXml = R"(<?xml version="1.0" encoding="utf-8"?><BsList>
<Bs CITY_ID="2001" OPERCODE="2" NCODE="1" BTSNAME="北站" LAC="5501" CELLID="101" BSCLASS="2" CELLNAME="北站-1"
    GCJ02_LONGITUDE="99.95" GCJ02_LATITUDE="30.1" AZIMUTH="0" WAVEWIDTH="65"/>
<Bs CITY_ID="2001" OPERCODE="2" NCODE="8" BTSNAME="南站" L_TAC="7001" L_ENBID="9001" L_CELLID="3" L_PCI="33"
    BSCLASS="1" CELLNAME="南站-3" GCJ02_LONGITUDE="100.05" GCJ02_LATITUDE="29.9"/>
</BsList>)";

QByteArray zlibPacked(const QByteArray& in)
{
    uLongf size = compressBound(uLong(in.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.constData()),
              uLong(in.size()), 9);
    out.resize(qsizetype(size));
    return out;
}

QList<QVariantMap> cellsWithoutIds()
{
    QList<QVariantMap> rows = NQCellMapTable().getArray();
    for (QVariantMap& r : rows)
        r.remove(QStringLiteral("_id"));
    return rows;
}

class QueryRequestsTest : public StandInTest {
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        NotificationCenter::defaultCenter().addObserver(&receiver, NQCellMapDownloader::updateNotification(),
                                                        [this](const Notification&) { ++updates; });
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(&receiver);
        NQLiveSignalSource::reset();
        StandInTest::TearDown();
    }

    void liveCell(const QMap<int, QVariant>& values, const QString& carrier)
    {
        auto shared = std::make_shared<QMap<int, QVariant>>(values);
        NQLiveSignalSource::install({[] {}, [shared](int key) { return shared->value(key); }, [carrier] { return carrier; }});
    }

    // Runs start() (or startCityID()) and waits for its one outcome.
    std::optional<bool> fetch(NQCellMapRequest& request, bool cityFirst = false)
    {
        std::optional<bool> outcome;
        QObject::connect(&request, &NQCellMapRequest::baseStationFileFinished, &receiver,
                         [&outcome](bool stored) { outcome = stored; });
        if (cityFirst)
            request.startCityID();
        else
            request.start();
        plenvix::test::waitFor([&] { return outcome.has_value(); }, 30000);
        QObject::disconnect(&request, nullptr, &receiver, nullptr);
        return outcome;
    }

    void serveFile(const std::string& name, const QByteArray& bytes)
    {
        ASSERT_TRUE(server->data().writeFile("bs/" + name, bytes.toStdString()));
    }

    QObject receiver;
    int updates = 0;
};
} // namespace

TEST_F(QueryRequestsTest, ServingCellsCityFileIsFetchedAndStored)
{
    liveCell({{K::NetworkMode, "1"}, {K::MCC, "460"}, {K::MNC, "00"}, {K::LAC, 4301}, {K::CellId, 12011}},
             QStringLiteral("中国移动"));
    NQCellMapRequest request;
    request.setTimeoutMs(10000);
    EXPECT_EQ(fetch(request, true), std::optional<bool>(true));
    EXPECT_EQ(request.cityID(), QStringLiteral("1"));
    ASSERT_EQ(server->requestsOfKind("BsCityRequest").size(), 1u);
    EXPECT_NE(server->requestsOfKind("BsCityRequest")[0].body.find("<LAC>4301</LAC>"), std::string::npos);
    ASSERT_EQ(server->requestsOfKind("BsCabRequest").size(), 1u);
    EXPECT_NE(server->requestsOfKind("BsCabRequest")[0].body.find("<CabClass>1,1,0</CabClass>"), std::string::npos);
    EXPECT_EQ(server->requestsOfKind("GET /files/bs/1.xml.zz").size(), 1u);

    NQCellMapTable table;
    EXPECT_TRUE(table.isHasCellData());
    EXPECT_EQ(table.getArray().size(), 6);
    EXPECT_EQ(updates, 1);
    const std::optional<QVariantMap> serving = table.getCurrentServerCell();
    ASSERT_TRUE(serving);
    EXPECT_EQ((*serving)["CELLID"].toString(), QStringLiteral("12011"));

    // The one base station of the serving cell, read from the same cells.
    const std::optional<QVariantMap> bs = request.currentBSInfo();
    ASSERT_TRUE(bs);
    EXPECT_EQ((*bs)["CELLID"].toString(), QStringLiteral("12011"));
    EXPECT_EQ((*bs)["LAC"].toString(), QStringLiteral("4301"));
    liveCell({{K::NetworkMode, "1"}, {K::LAC, 4301}, {K::CellId, 99999}}, QString());
    EXPECT_FALSE(request.currentBSInfo()); // 404: an unknown cell
}

TEST_F(QueryRequestsTest, GzipAndZlibFilesGiveTheSameRowsAndBrokenFilesChangeNothing)
{
    serveFile("2001.xml.gz", NQCompression::gzip(kBsXml));
    serveFile("2002.xml.zz", zlibPacked(kBsXml));
    liveCell({}, QStringLiteral("中国联通"));
    NQCellMapRequest request;
    request.setTimeoutMs(10000);
    request.setCityID(QStringLiteral("2001"));
    ASSERT_EQ(fetch(request), std::optional<bool>(true));
    const QList<QVariantMap> fromGzip = cellsWithoutIds();
    request.setCityID(QStringLiteral("2002"));
    ASSERT_EQ(fetch(request), std::optional<bool>(true));
    EXPECT_EQ(cellsWithoutIds(), fromGzip);
    ASSERT_EQ(fromGzip.size(), 2);
    EXPECT_EQ(updates, 2);
    // The coordinates compare as numbers across 100.
    EXPECT_EQ(NQCellMapTable().queryBSbyLonMin(99.9, 100.1, 29.0, 31.0).size(), 2);

    const QByteArray gz = NQCompression::gzip(kBsXml);
    struct Case {
        const char* what;
        ScriptedReply reply;
    };
    ScriptedReply truncatedFile;
    truncatedFile.body = gz.left(gz.size() / 2).toStdString();
    ScriptedReply cutConnection;
    cutConnection.body = gz.toStdString();
    cutConnection.cutAfter = std::size_t(gz.size() / 2);
    ScriptedReply notFound;
    notFound.httpStatus = 404;
    ScriptedReply brokenXml;
    brokenXml.body = NQCompression::gzip(QByteArray(kBsXml).left(300)).toStdString();
    ScriptedReply plain;
    plain.body = kBsXml;
    ScriptedReply silent;
    silent.delayMs = 8000;
    const Case cases[] = {
        {"a file cut off before it was served", truncatedFile},
        {"a connection cut off midway", cutConnection},
        {"an HTTP error", notFound},
        {"a document that breaks off", brokenXml},
        {"a file that is not packed", plain},
    };
    request.setCityID(QStringLiteral("2001"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedReply rule = c.reply;
        rule.times = 1;
        server->script("GET /files/", rule);
        EXPECT_EQ(fetch(request), std::optional<bool>(false));
        EXPECT_EQ(cellsWithoutIds(), fromGzip);
        EXPECT_EQ(updates, 2);
    }

    // A city without a file: no BsCabPath, no download.
    const std::size_t gets = server->requestsOfKind("GET /files/bs/2001.xml.gz").size();
    request.setCityID(QStringLiteral("9999"));
    EXPECT_EQ(fetch(request), std::optional<bool>(false));
    EXPECT_EQ(server->requestsOfKind("GET /files/bs/2001.xml.gz").size(), gets);
    EXPECT_EQ(cellsWithoutIds(), fromGzip);

    // A download that stays silent past its time-out changes nothing either.
    NQCellMapDownloader downloader;
    downloader.setTimeoutMs(1000);
    silent.times = 1;
    server->script("GET /files/", silent);
    EXPECT_FALSE(downloader.start(QUrl(QString::fromStdString(server->baseUrl()) + QStringLiteral("/files/bs/2001.xml.gz"))));
    EXPECT_FALSE(downloader.errorString().isEmpty());
    EXPECT_EQ(cellsWithoutIds(), fromGzip);
}

TEST_F(QueryRequestsTest, AuthorisationRankingsAndRegistrationReadTheirReplies)
{
    NQCellMapRequest request;
    request.setTimeoutMs(10000);
    EXPECT_TRUE(request.isUserAuth());
    server->script("IARequest", replyOf("<BusiMsg><StatusCode>403</StatusCode></BusiMsg>"));
    EXPECT_FALSE(request.isUserAuth());

    server->script("ScoreTopRequest",
                   replyOf("<BusiMsg><StatusCode>200</StatusCode><Item Rank='1' IMEI='A' Score='90'/>"
                           "<Item Rank='2' IMEI='B' Score='80'/></BusiMsg>"));
    const std::optional<QVariantMap> score = request.ScoreListInfo();
    ASSERT_TRUE(score);
    const QVariantList items = (*score)["XML_ARRAY"].toList();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1].toMap()["IMEI"].toString(), QStringLiteral("B"));
    EXPECT_TRUE(request.RateListInfo()); // the stand-in's own (empty) ranking
    server->script("RateTopRequest", replyOf("<BusiMsg><StatusCode>500</StatusCode></BusiMsg>"));
    EXPECT_FALSE(request.RateListInfo());

    QImage logo(6, 6, QImage::Format_RGB32);
    logo.fill(Qt::yellow);
    EXPECT_TRUE(request.regiestUser(QStringLiteral("小王"), logo));
    EXPECT_TRUE(request.regiest2User(QStringLiteral("小李"), logo));
    const auto registrations = server->store().registrations();
    ASSERT_EQ(registrations.size(), 2u);
    EXPECT_EQ(registrations[0].nickname, "小王");
    EXPECT_TRUE(registrations[0].logoFile.empty()); // the plain form sends no picture
    EXPECT_EQ(registrations[1].nickname, "小李");
    EXPECT_FALSE(registrations[1].logoFile.empty());
    const auto multipart = server->requestsOfKind("Reg2Request").back();
    EXPECT_EQ(multipart.header("Content-Type"), "multipart/mixed;boundary=WuQ830grN");
    EXPECT_EQ(multipart.header("Connection"), "close");
    server->script("Reg2Request", replyOf("<BusiMsg><StatusCode>409</StatusCode></BusiMsg>"));
    EXPECT_FALSE(request.regiest2User(QStringLiteral("小李"), logo));

    EXPECT_TRUE(NQCellMapRequest::sendImage(QByteArray("\xff\xd8\xff picture", 11)));
    EXPECT_EQ(server->store().imageCount("upload"), 1);

    NQHistorySearchRequest history;
    history.setTimeoutMs(10000);
    server->script("SnapshotRequest", replyOf("<BusiMsg><StatusCode>404</StatusCode><Proj pjname='x'/></BusiMsg>"));
    EXPECT_FALSE(history.getIndoorHistory(QStringLiteral("x")));

    // Without a server: failures, and the history requester's authorisation needs none.
    server->stop();
    server->clearRequests();
    EXPECT_FALSE(request.isUserAuth());
    EXPECT_FALSE(NQCellMapRequest::sendImage(QByteArray("x")));
    EXPECT_FALSE(history.getIndoorHistory(QString()));
    EXPECT_TRUE(history.isUserAuth());
}
