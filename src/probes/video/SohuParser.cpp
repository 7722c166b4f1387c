/*
 * Finds a stream address with two requests: the page is searched for its numeric video id, and an
 * information query built from that id returns JSON that names the address. Control runs from
 * getM3U8URLByVideoID through onPage to onInfo, and a failure at either stage reaches finish()
 * with the empty text. m_request holds whichever request is current, so cancel() covers both
 * stages.
 */
#include "probes/video/SohuParser.h"

#include "platform/net/http/HttpRequestOperation.h"
#include "probes/video/NQVideoSites.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <iconv.h>

namespace {

const char* const kUserAgent = "SOHUVideo/5.0 (iPhone; iOS 8.3; Scale/2.00)";

// The page as GB 18030 text; nothing when it is not valid GB 18030.
std::optional<QString> decodeGb18030(const QByteArray& bytes)
{
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    QByteArray out;
    // Large enough for a single iconv call, since a GB 18030 character never needs more than four
    // UTF-8 bytes per input byte. A page of 100 bytes gets 416.
    out.resize(bytes.size() * 4 + 16);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // iconv stops at an invalid or cut-off sequence; the whole page is then rejected instead of
    // being searched in part.
    if (rc == static_cast<size_t>(-1) || inLeft != 0)
        return std::nullopt;
    // outLeft counts the unused tail: with 416 bytes reserved and 300 left over, 116 are kept.
    out.truncate(out.size() - static_cast<qsizetype>(outLeft));
    return QString::fromUtf8(out);
}

QNetworkRequest pageRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("User-Agent", kUserAgent);
    return request;
}

} // namespace

SohuParser::SohuParser(QObject* parent)
    : QObject(parent)
{
}

SohuParser::~SohuParser()
{
    cancel();
}

void SohuParser::cancel()
{
    m_answer.cancel();
    if (m_request)
        m_request->cancel();
}

void SohuParser::getM3U8URLByVideoID(const QString& pageAddress, Answer success)
{
    cancel();
    m_answer.arm(std::move(success));
    m_request = std::make_unique<HttpRequestOperation>(pageRequest(QUrl(pageAddress)));
    m_request->setTimeoutMs(kTimeoutMs);
    m_request->start([this](const HttpRequestOperation::Result& result) { onPage(result.ok, result.body); });
}

void SohuParser::onPage(bool ok, const QByteArray& body)
{
    if (!ok) {
        finish(QString());
        return;
    }
    const std::optional<QString> info = parseMetaFromHTMLString(body);
    if (!info) {
        finish(QString());
        return;
    }
    m_request = std::make_unique<HttpRequestOperation>(QNetworkRequest(QUrl(*info)));
    m_request->setTimeoutMs(kTimeoutMs);
    m_request->start([this](const HttpRequestOperation::Result& result) { onInfo(result.ok, result.body); });
}

void SohuParser::onInfo(bool ok, const QByteArray& body)
{
    // A failed request and an unusable reply both become an empty optional, which finish()
    // receives as the empty text.
    const std::optional<QString> address = ok ? downloadUrlFromInfo(body) : std::nullopt;
    finish(address.value_or(QString()));
}

void SohuParser::finish(const QString& address)
{
    m_answer.answerLater(this, address);
}

std::optional<QString> SohuParser::parseMetaFromHTMLString(const QByteArray& page)
{
    if (page.isEmpty())
        return std::nullopt;
    const std::optional<QString> text = decodeGb18030(page);
    if (!text)
        return std::nullopt;
    const qsizetype bodyAt = text->indexOf(QStringLiteral("<body"));
    if (bodyAt < 0)
        return std::nullopt;
    // Only the text before the body tag is searched, so an id assigned later in the page is not
    // picked up. A page without that tag yields nothing.
    const QString head = text->left(bodyAt);
    std::optional<QString> vid = grepString(head, QStringLiteral("var vid=\"(\\d+)\""));
    if (!vid)
        vid = grepString(head, QStringLiteral("var vid = '(\\d+)'"));
    if (!vid || vid->isEmpty())
        return std::nullopt;
    // arg() applies to the middle literal alone, so a percent sign in a replaced base is left as
    // it is. An id of 12345 gives the path "/v4/video/info/12345.json".
    return NQVideoSites::sohuInfoBase() + QStringLiteral("/v4/video/info/%1.json?site=1&api_key=").arg(*vid)
        + NQVideoSites::sohuApiKey() + QStringLiteral("&plat=3&sver=1.0&partner=1");
}

// Returns the first capture group of the first match. An invalid pattern, a pattern without a
// group and an empty capture all count as no match.
std::optional<QString> SohuParser::grepString(const QString& text, const QString& regex)
{
    if (text.isEmpty())
        return std::nullopt;
    const QRegularExpression expression(regex);
    if (!expression.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = expression.match(text);
    if (!match.hasMatch() || expression.captureCount() < 1)
        return std::nullopt;
    const QString group = match.captured(1);
    if (group.isEmpty())
        return std::nullopt;
    return group;
}

// A missing key yields an undefined QJsonValue, which fails the isObject() or isString() test like
// a value of the wrong type. An empty "download_url" string does pass, and the caller's answer is
// then the same empty text as for a failure.
std::optional<QString> SohuParser::downloadUrlFromInfo(const QByteArray& reply)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue data = doc.object().value(QStringLiteral("data"));
    if (!data.isObject())
        return std::nullopt;
    const QJsonValue url = data.toObject().value(QStringLiteral("download_url"));
    if (!url.isString())
        return std::nullopt;
    return url.toString();
}
