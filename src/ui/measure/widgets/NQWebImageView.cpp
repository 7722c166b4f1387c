/*
 * Shows a placeholder and a spinner, then fetches the picture's bytes on a pool thread, from the
 * cache file if it opens and otherwise from the address. The bytes are decoded there, and the
 * result is posted to the main thread, which removes the spinner, compares the view's tag with the
 * request's flag and emits webImageFinished. The caller sets the tag itself; setWebImage only
 * reads it, at the end.
 */
#include "ui/measure/widgets/NQWebImageView.h"

#include "platform/foundation/MainThread.h"
#include "platform/ui/ActivityIndicatorView.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

namespace {

// The address's contents, or nothing on failure or time-out. Runs on a
// worker thread (its own event loop for the network manager).
QByteArray loadSynchronously(const QUrl& url)
{
    if (url.isLocalFile()) {
        QFile file(url.toLocalFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(NQWebImageView::LoadTimeoutMs);
    QNetworkReply* reply = manager.get(request);
    // A pool thread has no running event loop, and the reply needs one to make progress. This
    // local loop blocks the worker until the reply finishes or the deadline fires.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The transfer time-out counts time without progress, so a slow trickle of data could keep a
    // request alive. This timer caps the whole load at 16 seconds, one second later than the other
    // so that a stalled transfer normally ends by itself first.
    deadline.start(NQWebImageView::LoadTimeoutMs + 1000);
    loop.exec();
    QByteArray data;
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError)
        data = reply->readAll();
    else
        reply->abort();
    delete reply;
    return data;
}

} // namespace

NQWebImageView::NQWebImageView(QWidget* parent)
    : QLabel(parent)
{
    setScaledContents(true);
}

QString NQWebImageView::cachePathForUrl(const QUrl& url)
{
    const QString home = qEnvironmentVariable("PLENVIX_HOME");
    const QString folder = home.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                                          : home + QStringLiteral("/Library/Caches");
    return folder + QStringLiteral("/%1").arg(uint(qHash(url.toString())));
}

int NQWebImageView::runningSpinners() const
{
    int count = 0;
    for (ActivityIndicatorView* spinner : findChildren<ActivityIndicatorView*>()) {
        if (spinner->property("tag").toInt() == SpinnerTag)
            ++count;
    }
    return count;
}

void NQWebImageView::setWebImage(const QUrl& url, const QPixmap& placeHolder, int downloadFlag)
{
    setPixmap(placeHolder);

    auto* spinner = new ActivityIndicatorView(ActivityIndicatorView::Style::Gray, this);
    spinner->setProperty("tag", SpinnerTag);
    spinner->adjustSize();
    spinner->move((width() - spinner->width()) / 2, (height() - spinner->height()) / 2);
    spinner->show();
    spinner->startAnimating();

    QPointer<NQWebImageView> self(this);
    // Both guards turn null if their widget is destroyed during the load. The worker only carries
    // them; they are tested on the main thread, where widgets live.
    QPointer<ActivityIndicatorView> spinnerGuard(spinner);
    const QString path = cachePathForUrl(url);
    QThreadPool::globalInstance()->start([self, spinnerGuard, url, path, downloadFlag] {
        QByteArray data;
        QFile cached(path);
        if (cached.open(QIODevice::ReadOnly)) {
            data = cached.readAll();
        } else {
            data = loadSynchronously(url);
            if (!data.isEmpty()) {
                QDir().mkpath(QFileInfo(path).absolutePath());
                // QSaveFile puts the finished file in place only at commit, so another request for
                // the same address can't read a half-written picture.
                QSaveFile file(path);
                if (file.open(QIODevice::WriteOnly)) {
                    file.write(data);
                    file.commit();
                }
            }
        }
        // QImage may be used off the main thread, while the QPixmap is made later on it. Empty or
        // undecodable bytes give a null image, which clears the placeholder if the tag still
        // matches.
        const QImage image = QImage::fromData(data);
        MainThread::post([self, spinnerGuard, image, downloadFlag] {
            if (spinnerGuard) {
                spinnerGuard->stopAnimating();
                // Leaving the parent at once takes the spinner out of runningSpinners before its
                // deferred deletion happens.
                spinnerGuard->setParent(nullptr);
                spinnerGuard->deleteLater();
            }
            if (!self)
                return;
            // If a request with flag 3 ends after the view was given tag 7, the picture is dropped
            // and the signal carries 3 and false.
            const bool shown = self->tag() == downloadFlag;
            if (shown)
                self->setPixmap(QPixmap::fromImage(image));
            emit self->webImageFinished(downloadFlag, shown);
        });
    });
}

void NQWebImageView::willEndDisplay()
{
    setHidden(false);
}
