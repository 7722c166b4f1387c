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

// Makes a downloader for one outcome (a download or the fallback) and starts
// it; the downloader deletes itself when done. announceTo, when it still
// exists, tells its watchers first.
void startDownloader(const QUrl& url, bool fallback, NQSessionConfigRequest* announceTo)
{
    auto* downloader = new NQSessionConfigDownloader(QCoreApplication::instance());
    if (announceTo)
        emit announceTo->downloaderStarted(downloader);
    if (fallback)
        downloader->startDefault();
    else
        downloader->start(url);
}

} // namespace

NQSessionConfigRequest::NQSessionConfigRequest(QObject* parent)
    : QObject(parent)
{
}

NQSessionConfigRequest::~NQSessionConfigRequest() = default;

bool NQSessionConfigRequest::isRunning() const
{
    return m_exchange != nullptr;
}

bool NQSessionConfigRequest::start()
{
    if (m_exchange)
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
    // The listener may drop this request from its callback: decide everything
    // first, and touch the request afterwards only while it still exists.
    QPointer<NQSessionConfigRequest> self(this);
    NQSessionConfigRequestDelegate* listener = m_delegate;

    if (!result.replied) {
        qInfo().noquote() << "test script request failed:" << result.error;
        if (listener) {
            if (result.timedOut)
                listener->onSessionConfigRequestTimeout();
            else
                listener->onSessionConfigRequestFailed();
        }
        startDownloader(QUrl(), true, self.data());
        return;
    }

    bool isXml = false;
    m_resultDict = BusiMsgTextMapReader::read(result.body, &isXml);
    if (!isXml) {
        qInfo() << "test script reply is not an XML document";
        if (listener)
            listener->onSessionConfigRequestFailed();
        startDownloader(QUrl(), true, self.data());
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
        if (listener)
            listener->onSessionConfigRequestFailed();
        startDownloader(QUrl(), true, self.data());
        return;
    }
    const QUrl url = scriptUrl(m_resultDict.value(QStringLiteral("BobScriptPath")).toString());
    if (listener)
        listener->onSessionConfigRequestSuccess();
    if (url.isEmpty()) {
        qInfo() << "test script reply names no usable address";
    } else {
        startDownloader(url, false, self.data());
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
