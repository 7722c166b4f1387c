#include "probes/video/NQFileInfo.h"

#include "platform/net/names/HostLookup.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

// The exchange step by step, for whoever follows it in the log.
Q_LOGGING_CATEGORY(lcFileInfo, "plenvix.fileinfo", QtWarningMsg)

namespace {

// A Content-Length worth passing on: decimal digits only, small enough
// for a 64-bit count.
std::optional<QString> usableLength(const QByteArray& header)
{
    const QByteArray value = header.trimmed();
    if (value.isEmpty() || value.size() > 18)
        return std::nullopt;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return QString::fromLatin1(value);
}

} // namespace

NQFileInfo::NQFileInfo(FinishBlock finishBlock, QObject* context)
    : QObject(context)
{
    m_answer.arm(std::move(finishBlock));
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { didFail(QStringLiteral("the request timed out")); });
}

QPointer<NQFileInfo> NQFileInfo::getFileZiseWithURL(const QString& address, FinishBlock finshedBlock,
                                                    QObject* context, int timeoutMs)
{
    auto* probe = new NQFileInfo(std::move(finshedBlock), context);
    QPointer<NQFileInfo> handle(probe);
    probe->start(address, timeoutMs);
    return handle;
}

void NQFileInfo::start(const QString& address, int timeoutMs)
{
    const QUrl url(address);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        qCInfo(lcFileInfo) << "连接创建失败";
        didFail(QStringLiteral("invalid address"));
        return;
    }
    m_manager = new QNetworkAccessManager(this);
    m_timer.start(qMax(1, timeoutMs));
    request(url);
}

void NQFileInfo::request(const QUrl& url)
{
    m_server.start(
        url, [this](const QUrl& to, const QHostAddress& address) { send(to, address); },
        [this, host = url.host()](const QString& error) { didFail(QStringLiteral("%1: %2").arg(host, error)); });
}

void NQFileInfo::send(const QUrl& url, const QHostAddress& address)
{
    // The server is asked by its name, as if the address had been looked
    // up on the way.
    QNetworkRequest request = HostLookup::requestToAddress(QNetworkRequest(url), address);
    // The length of the stream itself, not of a compressed form of it.
    request.setRawHeader("Accept-Encoding", "identity");
    if (m_server.hasNext())
        m_attempt.beforeSend();
    m_reply = m_manager->get(request);
    qCInfo(lcFileInfo) << "连接创建成功";
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &NQFileInfo::didReceiveResponse);
    connect(m_reply, &QNetworkReply::readyRead, this, [] { qCDebug(lcFileInfo) << "didReceiveData"; });
    QNetworkReply* reply = m_reply;
    connect(m_reply, &QNetworkReply::finished, this, [this, reply] {
        if (m_reply != reply)
            return;
        if (m_reply->error() != QNetworkReply::NoError) {
            // The server did not take the connection at this address: its
            // next one (as a connection to the name tries them in turn).
            if (m_server.hasNext() && !m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
                qCInfo(lcFileInfo).noquote()
                    << QStringLiteral("network error : %1; next address").arg(m_reply->errorString());
                HostLookup::dropReply(m_reply, this);
                m_server.sendNext();
                return;
            }
            didFail(m_reply->errorString());
            return;
        }
        // The response ended before its head was judged: read it now.
        didReceiveResponse();
        if (!m_done && m_reply == reply)
            finish(std::nullopt);
    });
    if (m_server.hasNext()) {
        // A silent address is left for the next one, as a refusing one is.
        m_attempt.watch(m_reply, [this](QNetworkReply* expired) {
            if (expired != m_reply || m_done)
                return;
            qCInfo(lcFileInfo).noquote() << QStringLiteral("connection timed out; next address");
            HostLookup::dropReply(m_reply, this);
            m_server.sendNext();
        });
    }
}

void NQFileInfo::didReceiveResponse()
{
    if (!m_reply || m_done)
        return;
    const QVariant statusAttr = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid())
        return;
    const int status = statusAttr.toInt();
    // A redirect is followed; its own head says nothing about the stream.
    if (status >= 300 && status < 400) {
        const QUrl next = HostLookup::redirectTarget(m_server.url(), m_reply->rawHeader("Location"));
        const bool usable = !next.isEmpty();
        if (usable && m_redirects < kMaxRedirects) {
            ++m_redirects;
            HostLookup::dropReply(m_reply, this);
            request(next);
        } else {
            finish(std::nullopt);
        }
        return;
    }
    QStringList headers;
    for (const auto& pair : m_reply->rawHeaderPairs())
        headers << QString::fromLatin1(pair.first + ": " + pair.second);
    qCInfo(lcFileInfo).noquote() << QStringLiteral("[network]allHeaderFields:%1").arg(headers.join(QStringLiteral("; ")));
    std::optional<QString> length;
    if (status >= 200 && status < 300)
        length = usableLength(m_reply->rawHeader("Content-Length"));
    finish(length);
}

void NQFileInfo::didFail(const QString& description)
{
    qCInfo(lcFileInfo).noquote() << QStringLiteral("network error : %1").arg(description);
    finish(std::nullopt);
}

void NQFileInfo::cancel()
{
    m_answer.cancel();
    m_done = false;
    finish(std::nullopt);
}

void NQFileInfo::finish(const std::optional<QString>& length)
{
    if (m_done)
        return;
    m_done = true;
    m_timer.stop();
    m_server.cancel(); // a lookup under way is left to end by itself
    m_attempt.stop();
    HostLookup::dropReply(m_reply, this);
    if (m_answer.isArmed()) {
        // Answer on a later turn, then go: the probe lives until it answered.
        m_answer.answerLater(this, length);
        QTimer::singleShot(0, this, [this] { deleteLater(); });
    } else {
        deleteLater();
    }
}

int NQFileInfo::getFileZise(const QString& address)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(address)};
    request.setTransferTimeout(kTimeoutMs);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    if (reply->error() == QNetworkReply::NoError)
        qCInfo(lcFileInfo).noquote() << QStringLiteral("response: %1").arg(QString::fromUtf8(reply->read(1024 * 1024)));
    else
        qCInfo(lcFileInfo).noquote() << QStringLiteral("send request failed: %1").arg(reply->errorString());
    delete reply;
    return 0;
}
