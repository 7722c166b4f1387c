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
#include <QTimer>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcScriptRequest, "plenvix.config")

namespace {

QString orNull(const QString& value)
{
    return value.isNull() ? QStringLiteral("(null)") : value;
}

int g_updateLimitMs = 0;

} // namespace

// One update of the test script: the exchange, then the download or the
// fallback, under one bound for the whole. Every request that starts while
// it runs joins it and hears its one outcome. It belongs to the application
// (a download goes on when its requests are gone) and deletes itself once
// its outcome is told; only one exists at a time.
class NQScriptUpdate : public QObject {
public:
    using Outcome = NQSessionConfigRequest::Outcome;

    explicit NQScriptUpdate(QObject* parent)
        : QObject(parent)
    {
        s_running = this;
    }
    ~NQScriptUpdate() override
    {
        for (const QPointer<NQSessionConfigRequest>& request : std::as_const(m_requests))
            if (request && request->m_update == this)
                request->m_update = nullptr;
    }

    // The update that runs, or none.
    static NQScriptUpdate* running() { return s_running.data(); }

    void join(NQSessionConfigRequest* request)
    {
        request->m_update = this;
        request->m_resultDict = m_resultDict;
        m_requests.append(request);
        if (m_downloader)
            emit request->downloaderStarted(m_downloader);
    }

    // A request that goes away hears nothing more. With no request left
    // before a download was started, the exchange is dropped and nothing
    // follows.
    void leave(NQSessionConfigRequest* request)
    {
        request->m_update = nullptr;
        m_requests.removeAll(QPointer<NQSessionConfigRequest>(request));
        m_requests.removeAll(QPointer<NQSessionConfigRequest>());
        if (m_requests.isEmpty() && m_exchange) {
            m_exchange->cancel();
            end();
        }
    }

    void start(const QByteArray& body, int exchangeTimeoutMs)
    {
        m_deadline = new QTimer(this);
        m_deadline->setSingleShot(true);
        m_deadline->setTimerType(Qt::PreciseTimer);
        connect(m_deadline, &QTimer::timeout, this, &NQScriptUpdate::onDeadline);
        m_deadline->start(NQSessionConfigRequest::updateLimitMs());

        BusiMsgPost post;
        post.body = body;
        post.timeoutMs = exchangeTimeoutMs;
        post.maxReplyBytes = NQSessionConfigRequest::kMaxReplyBytes;
        // Without a URL the exchange posts to the main server address, read when it starts.
        m_exchange = new BusiMsgExchange(post, this);
        connect(m_exchange, &BusiMsgExchange::finished, this, &NQScriptUpdate::onExchangeDone);
        m_exchange->start();
    }

private:
    void onExchangeDone(const BusiMsgResult& result)
    {
        if (m_exchange) {
            m_exchange->deleteLater();
            m_exchange = nullptr;
        }

        if (!result.replied) {
            qCInfo(lcScriptRequest).noquote() << "test script request failed:" << result.error;
            startDownloader(QUrl(), result.timedOut ? Outcome::Timeout : Outcome::Failed);
            return;
        }

        bool isXml = false;
        m_resultDict = BusiMsgTextMapReader::read(result.body, &isXml);
        for (const QPointer<NQSessionConfigRequest>& request : std::as_const(m_requests))
            if (request)
                request->m_resultDict = m_resultDict;
        if (!isXml) {
            qCInfo(lcScriptRequest) << "test script reply is not an XML document";
            startDownloader(QUrl(), Outcome::Failed);
            return;
        }

        // Only the server's StatusCode 200 is an answer. Any other XML document
        // (another status, or a page without one: a hotspot's login page) is no
        // update; the default script stands in while no target is stored, as
        // the default and not as the server's script.
        const int status = BusiMsgReplyChecks::statusCode(m_resultDict);
        if (status != 200) {
            qCInfo(lcScriptRequest) << "test script reply status" << status
                    << "is no update; the default script stands in if none is stored";
            startDownloader(QUrl(), Outcome::Failed);
            return;
        }
        const QUrl url = NQSessionConfigRequest::scriptUrl(m_resultDict.value(QStringLiteral("BobScriptPath")).toString());
        if (url.isEmpty()) {
            qCInfo(lcScriptRequest) << "test script reply names no usable address; the default script stands in if none is stored";
            startDownloader(QUrl(), Outcome::Failed);
            return;
        }
        startDownloader(url, Outcome::Failed);
    }

    // The bound on the whole update has passed: an exchange still running
    // is dropped and the fallback runs; a transfer still running ends as
    // timed out (its downloader then runs the fallback).
    void onDeadline()
    {
        qCInfo(lcScriptRequest, "the test script update did not end within %d ms", NQSessionConfigRequest::updateLimitMs());
        if (m_exchange) {
            m_exchange->cancel();
            m_exchange->deleteLater();
            m_exchange = nullptr;
            startDownloader(QUrl(), Outcome::Timeout);
        } else if (m_downloader) {
            m_downloader->timeOut();
        }
    }

    // Starts the downloader of this outcome: a fetch of url, or the fallback
    // when url is empty; failure is what the requests hear unless a fetch
    // stores the server's script.
    void startDownloader(const QUrl& url, Outcome failure)
    {
        // Owned by the application, not by this update: it deletes itself
        // when done.
        auto* downloader = new NQSessionConfigDownloader(QCoreApplication::instance());
        m_downloader = downloader;
        // Connected before the start: the fallback ends inside its start.
        connect(downloader, &NQSessionConfigDownloader::finished, this,
                [this, failure](NQSessionConfigDownloader::Result r) { onDownloaderFinished(r, failure); });
        const QList<QPointer<NQSessionConfigRequest>> requests = m_requests;
        for (const QPointer<NQSessionConfigRequest>& request : requests)
            if (request)
                emit request->downloaderStarted(downloader);
        if (url.isEmpty())
            downloader->startDefault();
        else
            downloader->start(url);
    }

    void onDownloaderFinished(NQSessionConfigDownloader::Result result, Outcome failure)
    {
        using Result = NQSessionConfigDownloader::Result;
        m_downloader = nullptr;
        if (NQSessionConfigDownloader::isStored(result))
            tell(Outcome::Success);
        else if (result == Result::TimedOut)
            tell(Outcome::Timeout);
        else
            tell(failure);
    }

    // Every request that joined hears the one outcome. They are all done
    // with this update before any hears it, so a listener may start a new
    // update from its callback.
    void tell(Outcome outcome)
    {
        const QList<QPointer<NQSessionConfigRequest>> requests = m_requests;
        m_requests.clear();
        for (const QPointer<NQSessionConfigRequest>& request : requests)
            if (request)
                request->m_update = nullptr;
        end();
        for (const QPointer<NQSessionConfigRequest>& request : requests)
            if (request)
                request->tell(outcome);
    }

    void end()
    {
        if (m_deadline)
            m_deadline->stop();
        if (s_running == this)
            s_running = nullptr;
        deleteLater();
    }

    static inline QPointer<NQScriptUpdate> s_running;

    QList<QPointer<NQSessionConfigRequest>> m_requests;
    BusiMsgExchange* m_exchange = nullptr;
    NQSessionConfigDownloader* m_downloader = nullptr;
    QTimer* m_deadline = nullptr;
    QVariantMap m_resultDict;
};

NQSessionConfigRequest::NQSessionConfigRequest(QObject* parent)
    : QObject(parent)
{
}

NQSessionConfigRequest::~NQSessionConfigRequest()
{
    if (m_update)
        m_update->leave(this);
}

void NQSessionConfigRequest::setUpdateLimitMs(int ms)
{
    g_updateLimitMs = ms;
}

int NQSessionConfigRequest::updateLimitMs()
{
    return g_updateLimitMs > 0 ? g_updateLimitMs : kUpdateLimitMs;
}

bool NQSessionConfigRequest::isRunning() const
{
    return m_update != nullptr;
}

bool NQSessionConfigRequest::start()
{
    if (isRunning())
        return false;
    const NQScriptRequestRadioValues values = NQScriptRequestRadioValues::current();
    if (m_delegate)
        m_delegate->onSessionConfigRequestStart();
    m_resultDict.clear();

    if (NQScriptUpdate* running = NQScriptUpdate::running()) {
        running->join(this);
        return true;
    }
    auto* update = new NQScriptUpdate(QCoreApplication::instance());
    update->join(this);
    update->start(requestDocument(values, DeviceInfo::getImei()), m_timeoutMs);
    return true;
}

void NQSessionConfigRequest::tell(Outcome outcome)
{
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
