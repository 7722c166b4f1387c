#include "radio/NQCellMapRequest.h"

#include "core/BusiMsgExchange.h"
#include "core/BusiMsgMultipart.h"
#include "core/BusiMsgReplyChecks.h"
#include "core/BusiMsgReplyReader.h"
#include "core/Conversions.h"
#include "core/DeviceInfo.h"
#include "radio/NQCellMapDownloader.h"
#include "radio/NQLiveSignalSource.h"

#include <QBuffer>
#include <QDebug>
#include <QPointer>
#include <QUrl>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCellMapRequest, "plenvix.radio")

namespace {
using K = NQLiveSignalSource;

// A signal value as a request carries it: its leading integer, 0 when none.
QString number(int key)
{
    return QString::number(Conversions::leadingInt(K::text(key)));
}

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    if (image.isNull())
        return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

NQCellMapRequest::NQCellMapRequest(QObject* parent)
    : QObject(parent)
{
}

BusiMsgDocument NQCellMapRequest::userAuthDocument() const
{
    BusiMsgDocument doc(QStringLiteral("IARequest"));
    doc.addChild(QStringLiteral("CLASS"), QStringLiteral("1")).addChild(QStringLiteral("IMSI"), DeviceInfo::getImei());
    return doc;
}

void NQCellMapRequest::appendArea(BusiMsgDocument& doc) const
{
    // LAC when the cell has one (the empty text counts), else TAC, else
    // SID; a cell with none of them is sent as LAC 0.
    if (K::value(K::LAC).isValid())
        doc.addChild(QStringLiteral("LAC"), number(K::LAC));
    else if (K::value(K::TAC).isValid())
        doc.addChild(QStringLiteral("TAC"), number(K::TAC));
    else if (K::value(K::SID).isValid())
        doc.addChild(QStringLiteral("SID"), number(K::SID));
    else
        doc.addChild(QStringLiteral("LAC"), QStringLiteral("0"));
}

BusiMsgDocument NQCellMapRequest::cityIdDocument() const
{
    BusiMsgDocument doc(QStringLiteral("BsCityRequest"));
    doc.addChild(QStringLiteral("NCODE"), number(K::NetworkMode))
        .addChild(QStringLiteral("MNC"), number(K::MNC))
        .addChild(QStringLiteral("MCC"), number(K::MCC));
    appendArea(doc);
    return doc;
}

int NQCellMapRequest::carrierNumber(const QString& carrierName)
{
    if (carrierName == QStringLiteral("中国移动"))
        return 1;
    if (carrierName == QStringLiteral("中国联通"))
        return 2;
    if (carrierName == QStringLiteral("德拉维纳"))
        return 3;
    return 0;
}

BusiMsgDocument NQCellMapRequest::cabDocument() const
{
    BusiMsgDocument doc(QStringLiteral("BsCabRequest"));
    doc.addChild(QStringLiteral("CabClass"), QStringLiteral("%1,%2,0").arg(m_cityID).arg(carrierNumber(K::carrierName())));
    return doc;
}

BusiMsgDocument NQCellMapRequest::currentBSDocument() const
{
    BusiMsgDocument doc(QStringLiteral("BsRequest"));
    doc.addChild(QStringLiteral("NCODE"), number(K::NetworkMode))
        .addChild(QStringLiteral("MNC"), number(K::MNC))
        .addChild(QStringLiteral("MCC"), number(K::MCC));
    appendArea(doc);
    doc.addChild(QStringLiteral("CELLID"), number(K::CellId));
    return doc;
}

BusiMsgDocument NQCellMapRequest::scoreTopDocument() const
{
    BusiMsgDocument doc(QStringLiteral("ScoreTopRequest"));
    doc.addChild(QStringLiteral("IMEI"), DeviceInfo::getImei());
    return doc;
}

BusiMsgDocument NQCellMapRequest::rateTopDocument() const
{
    BusiMsgDocument doc(QStringLiteral("RateTopRequest"));
    doc.addChild(QStringLiteral("IMEI"), DeviceInfo::getImei());
    return doc;
}

BusiMsgDocument NQCellMapRequest::reg2Document(const QString& user, BusiMsgDocument::Layout layout) const
{
    const QString phone = DeviceInfo::getMSISDN();
    BusiMsgDocument doc(QStringLiteral("Reg2Request"), layout);
    doc.addChild(QStringLiteral("IMEI"), DeviceInfo::getImei())
        .addChild(QStringLiteral("IMIS"), DeviceInfo::getImsi())
        .addChild(QStringLiteral("ISDN"), phone)
        .addChild(QStringLiteral("Nickname"), user)
        .addChild(QStringLiteral("Co"), phone)
        .addChild(QStringLiteral("Dept"), phone);
    return doc;
}

QByteArray NQCellMapRequest::reg2MultipartBody(const QString& user, const QImage& logo) const
{
    QByteArray body;
    BusiMsgMultipart::appendDocumentHeader(body, false);
    body += reg2Document(user, BusiMsgDocument::Layout::CompactLineEnd).toUtf8();
    BusiMsgMultipart::appendFileHeader(body, QStringLiteral("dddd.jpg"));
    body += pngOf(logo);
    BusiMsgMultipart::appendEnd(body);
    return body;
}

QByteArray NQCellMapRequest::imageFormBody(const QByteArray& picture)
{
    const QString crlf = QStringLiteral("\r\n");
    const QString b = QString::fromLatin1(BusiMsgMultipart::boundary());
    QByteArray body;
    BusiMsgMultipart::appendText(body, crlf + crlf + QStringLiteral("--") + b + crlf
                                           + QStringLiteral("Content-Disposition:form-data; name=\"username\"") + crlf
                                           + crlf + QStringLiteral("username") + crlf + crlf + QStringLiteral("--") + b
                                           + crlf + QStringLiteral("Content-Disposition:form-data; name=\"passwd\"")
                                           + crlf + crlf + QStringLiteral("qumtelbo"));
    BusiMsgMultipart::appendText(body, crlf + QStringLiteral("--") + b + crlf);
    BusiMsgMultipart::appendText(body, QStringLiteral("Content-Disposition:form-data; name=\"filedata\"; "
                                                      "filename=\"ttt.jpg\"")
                                           + crlf + QStringLiteral("Content-Type:application/octet-stream") + crlf
                                           + QStringLiteral("Content-Transfer-Encoding: binary") + crlf + crlf);
    body += picture;
    BusiMsgMultipart::appendEnd(body);
    return body;
}

std::optional<QVariantMap> NQCellMapRequest::exchange(const BusiMsgDocument& doc)
{
    const BusiMsgResult r = BusiMsgExchange::postSync(BusiMsgPost::document(doc, m_timeoutMs));
    if (!r.replied) {
        qCDebug(lcCellMapRequest) << doc.requestName() << "no reply:" << r.error;
        return std::nullopt;
    }
    m_resultDict = BusiMsgReplyReader().read(r.body);
    return m_resultDict;
}

std::optional<QVariantMap> NQCellMapRequest::statusOkMap(const BusiMsgDocument& doc)
{
    const std::optional<QVariantMap> map = exchange(doc);
    if (!map || !BusiMsgReplyChecks::isStatusOk(*map))
        return std::nullopt;
    return map;
}

bool NQCellMapRequest::isUserAuth()
{
    return statusOkMap(userAuthDocument()).has_value();
}

void NQCellMapRequest::startCityID()
{
    K::refresh();
    const std::optional<QVariantMap> map = exchange(cityIdDocument());
    if (map && readsCityId() && map->contains(QStringLiteral("CITY")))
        m_cityID = map->value(QStringLiteral("CITY")).toString();
    start();
}

void NQCellMapRequest::start()
{
    K::refresh();
    QPointer<NQCellMapRequest> self(this);
    BusiMsgExchange::postAsync(BusiMsgPost::document(cabDocument(), m_timeoutMs), this,
                               [self](const BusiMsgResult& r) {
                                   if (!self)
                                       return;
                                   bool stored = false;
                                   if (r.replied) {
                                       self->m_resultDict = BusiMsgReplyReader().read(r.body);
                                       const QString path = self->m_resultDict.value(QStringLiteral("BsCabPath")).toString();
                                       if (!path.isEmpty()) {
                                           NQCellMapDownloader downloader;
                                           stored = downloader.start(QUrl(path));
                                           if (!stored)
                                               qCDebug(lcCellMapRequest) << "base-station file not stored:" << downloader.errorString();
                                       }
                                   }
                                   if (self)
                                       emit self->baseStationFileFinished(stored);
                               });
}

std::optional<QVariantMap> NQCellMapRequest::currentBSInfo()
{
    K::refresh();
    return statusOkMap(currentBSDocument());
}

std::optional<QVariantMap> NQCellMapRequest::ScoreListInfo()
{
    return statusOkMap(scoreTopDocument());
}

std::optional<QVariantMap> NQCellMapRequest::RateListInfo()
{
    return statusOkMap(rateTopDocument());
}

bool NQCellMapRequest::regiestUser(const QString& user, const QImage&)
{
    return statusOkMap(reg2Document(user, BusiMsgDocument::Layout::Compact)).has_value();
}

bool NQCellMapRequest::regiest2User(const QString& user, const QImage& logo)
{
    BusiMsgPost post;
    post.body = reg2MultipartBody(user, logo);
    post.headers = BusiMsgPost::standardHeaders(BusiMsgMultipart::contentType(false));
    post.timeoutMs = 100000;
    const BusiMsgResult r = BusiMsgExchange::postSync(post);
    return r.replied && BusiMsgReplyChecks::containsOk(r.body, BusiMsgReplyChecks::TextEncoding::Ascii);
}

bool NQCellMapRequest::sendImage(const QByteArray& picture)
{
    BusiMsgPost post;
    post.body = imageFormBody(picture);
    post.headers = {{"Content-Type", BusiMsgMultipart::contentType(false)}};
    const BusiMsgResult r = BusiMsgExchange::postSync(post);
    return r.replied;
}
