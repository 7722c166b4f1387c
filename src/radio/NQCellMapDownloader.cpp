#include "radio/NQCellMapDownloader.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/net/http/LookedUpNetworkAccess.h"
#include "radio/NQCellMapFile.h"
#include "radio/NQCellMapTable.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {
struct Download {
    bool ok = false;
    QByteArray body;
    QString error;
};

// One GET; the body only when the whole of it arrived with a success status.
Download get(const QUrl& url, int timeoutMs)
{
    Download out;
    if (!QCoreApplication::instance()) {
        out.error = QStringLiteral("no application object");
        return out;
    }
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        out.error = QStringLiteral("invalid file address: %1").arg(url.toString());
        return out;
    }
    LookedUpNetworkAccess nam;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply* reply = nam.get(request);
    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setTimerType(Qt::PreciseTimer);
    bool timedOut = false;
    bool tooLarge = false;
    QObject::connect(&idle, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        idle.start();
        out.body += reply->readAll();
        if (out.body.size() > NQCellMapFile::MaxDownloadBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&] { idle.start(); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    idle.start(qMax(1, timeoutMs));
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    idle.stop();
    if (!tooLarge && reply->isOpen())
        out.body += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (timedOut)
        out.error = QStringLiteral("no progress for %1 ms").arg(timeoutMs);
    else if (tooLarge)
        out.error = QStringLiteral("file larger than %1 bytes").arg(NQCellMapFile::MaxDownloadBytes);
    else if (reply->error() != QNetworkReply::NoError)
        out.error = reply->errorString();
    else if (status < 200 || status > 299)
        out.error = QStringLiteral("HTTP status %1").arg(status);
    else if (announced.isValid() && !reply->hasRawHeader("Content-Encoding") && out.body.size() < announced.toLongLong())
        out.error = QStringLiteral("file cut off after %1 bytes").arg(out.body.size());
    else
        out.ok = true;
    delete reply;
    return out;
}
} // namespace

bool NQCellMapDownloader::start(const QUrl& url)
{
    m_error.clear();
    const Download download = get(url, m_timeoutMs);
    if (!download.ok) {
        m_error = download.error;
        return false;
    }
    const std::optional<QList<QVariantMap>> cells = NQCellMapFile::read(download.body);
    if (!cells) {
        m_error = QStringLiteral("not a complete base-station file");
        return false;
    }
    NQCellMapTable table;
    if (!table.replaceAll(*cells)) {
        m_error = QStringLiteral("cells not stored");
        return false;
    }
    NotificationCenter::defaultCenter().postNotification(updateNotification());
    return true;
}
