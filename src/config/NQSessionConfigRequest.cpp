#include "config/NQSessionConfigRequest.h"

#include "config/NQSessionConfigDownloader.h"
#include "core/BusiMsgDocument.h"
#include "core/BusiMsgExchange.h"
#include "core/BusiMsgReplyChecks.h"
#include "core/BusiMsgTextMapReader.h"
#include "core/DeviceInfo.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

namespace {

QString orNull(const QString& value)
{
    return value.isNull() ? QStringLiteral("(null)") : value;
}

} // namespace

NQSessionConfigRequest::NQSessionConfigRequest(QObject* parent)
    : QObject(parent)
{
}

NQSessionConfigRequest::~NQSessionConfigRequest() = default;

bool NQSessionConfigRequest::isRunning() const
{
    return m_exchange != nullptr || m_awaitingDownload;
}

bool NQSessionConfigRequest::start()
{
    if (isRunning())
        return false;
    const NQScriptRequestRadioValues values = NQScriptRequestRadioValues::current();
    if (m_delegate)
        m_delegate->onSessionConfigRequestStart();
    m_resultDict.clear();

    BusiMsgPost post;
    post.body = requestDocument(values, DeviceInfo::getImei());
    post.timeoutMs = m_timeoutMs;
    post.maxReplyBytes = kMaxReplyBytes;
    // Without a URL the exchange posts to the main server address, read when it starts.
    m_exchange = new BusiMsgExchange(post, this);
    connect(m_exchange, &BusiMsgExchange::finished, this, &NQSessionConfigRequest::onExchangeDone);
    m_exchange->start();
    return true;
}

void NQSessionConfigRequest::onExchangeDone(const BusiMsgResult& result)
{
    if (m_exchange) {
        m_exchange->deleteLater();
        m_exchange = nullptr;
    }

    if (!result.replied) {
        qInfo().noquote() << "test script request failed:" << result.error;
        startDownloader(QUrl(), result.timedOut ? Outcome::Timeout : Outcome::Failed);
        return;
    }

    bool isXml = false;
    m_resultDict = BusiMsgTextMapReader::read(result.body, &isXml);
    if (!isXml) {
        qInfo() << "test script reply is not an XML document";
        startDownloader(QUrl(), Outcome::Failed);
        return;
    }

    // Only the server's StatusCode 200 is an answer. Any other XML document
    // (another status, or a page without one: a hotspot's login page) is no
    // update; the default script stands in while no target is stored, as
    // the default and not as the server's script.
    const int status = BusiMsgReplyChecks::statusCode(m_resultDict);
    if (status != 200) {
        qInfo() << "test script reply status" << status
                << "is no update; the default script stands in if none is stored";
        startDownloader(QUrl(), Outcome::Failed);
        return;
    }
    const QUrl url = scriptUrl(m_resultDict.value(QStringLiteral("BobScriptPath")).toString());
    if (url.isEmpty()) {
        qInfo() << "test script reply names no usable address; the default script stands in if none is stored";
        startDownloader(QUrl(), Outcome::Failed);
        return;
    }
    startDownloader(url, Outcome::Failed);
}

void NQSessionConfigRequest::startDownloader(const QUrl& url, Outcome failure)
{
    // Owned by the application, not by this request: a download goes on
    // (and stores) when the request is dropped meanwhile; it deletes itself
    // when done.
    auto* downloader = new NQSessionConfigDownloader(QCoreApplication::instance());
    m_awaitingDownload = true;
    // Connected before the start: the fallback ends inside its start.
    connect(downloader, &NQSessionConfigDownloader::finished, this,
            [this, failure](NQSessionConfigDownloader::Result r) { onDownloaderFinished(int(r), failure); });
    emit downloaderStarted(downloader);
    if (url.isEmpty())
        downloader->startDefault();
    else
        downloader->start(url);
}

void NQSessionConfigRequest::onDownloaderFinished(int result, Outcome failure)
{
    using Result = NQSessionConfigDownloader::Result;
    const auto r = static_cast<Result>(result);
    if (NQSessionConfigDownloader::isStored(r))
        tell(Outcome::Success);
    else if (r == Result::TimedOut)
        tell(Outcome::Timeout);
    else
        tell(failure);
}

void NQSessionConfigRequest::tell(Outcome outcome)
{
    m_awaitingDownload = false;
    NQSessionConfigRequestDelegate* listener = m_delegate;
    if (!listener)
        return;
    switch (outcome) {
    case Outcome::Success:
        listener->onSessionConfigRequestSuccess();
        break;
    case Outcome::Failed:
        listener->onSessionConfigRequestFailed();
        break;
    case Outcome::Timeout:
        listener->onSessionConfigRequestTimeout();
        break;
    }
}

QByteArray NQSessionConfigRequest::requestDocument(const NQScriptRequestRadioValues& values, const QString& deviceId)
{
    BusiMsgDocument document(QStringLiteral("BobScriptRequest"), BusiMsgDocument::Layout::Framed);
    document.setDeviceId(deviceId)
        .addAttribute(QStringLiteral("prov"), orNull(values.prov))
        .addAttribute(QStringLiteral("city"), orNull(values.city))
        .addAttribute(QStringLiteral("opercode"), orNull(values.opercode))
        .addAttribute(QStringLiteral("ncode"), orNull(values.ncode));
    return document.toUtf8();
}

QString NQSessionConfigRequest::escapeScriptPath(const QString& path)
{
    static const QByteArray kept = QByteArrayLiteral("-_.!~*'();/?:@&=+$,%#");
    const QByteArray utf8 = path.toUtf8();
    QString out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        const bool alnum = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
        if (alnum || (b > 0x20 && b < 0x7F && kept.contains(char(b))))
            out += QLatin1Char(char(b));
        else
            out += QStringLiteral("%%1").arg(uint(b), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QUrl NQSessionConfigRequest::scriptUrl(const QString& path)
{
    if (path.isEmpty())
        return QUrl();
    const QUrl url = QUrl::fromEncoded(escapeScriptPath(path).toLatin1(), QUrl::TolerantMode);
    return url.isValid() ? url : QUrl();
}
