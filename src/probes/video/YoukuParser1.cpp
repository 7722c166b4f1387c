#include "probes/video/YoukuParser1.h"

#include "platform/web/WebEngine.h"
#include "platform/web/WebViewJavaScript.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcVideoAddress, "plenvix.video")

namespace {

// The engine's error code of a navigation that was aborted (stopped or
// replaced by another one): not a failure of the page.
constexpr int kAbortedLoad = -3;

} // namespace

YoukuParser1::YoukuParser1(QObject* parent)
    : QObject(parent)
{
    m_timeoutTimer.setTimerType(Qt::PreciseTimer);
    m_timeoutTimer.setInterval(kPollIntervalMs);
    connect(&m_timeoutTimer, &QTimer::timeout, this, &YoukuParser1::needUpdateData);
}

YoukuParser1::~YoukuParser1()
{
    cancel();
}

void YoukuParser1::cancel()
{
    m_answer.cancel();
    m_timeoutTimer.stop();
    dropView();
}

void YoukuParser1::getM3U8URLByVideoID(const QString& pageAddress, Answer success)
{
    cancel();
    m_answer.arm(std::move(success));
    m_timeout = 0;
    QString error;
    m_videoWebView = WebEngine::createPage(&error);
    if (!m_videoWebView) {
        qCWarning(lcVideoAddress).noquote() << "video address: no web engine:" << error;
        finish(QString());
        return;
    }
    WebPage* page = m_videoWebView.get();
    page->setLoadFinished([this](WebPage::LoadStatus status, int errorCode, const QString& errorText) {
        switch (status) {
        case WebPage::LoadStatus::Succeeded:
            webViewDidFinishLoad();
            break;
        case WebPage::LoadStatus::Failed:
            webViewDidFailLoad(errorCode, errorText);
            break;
        case WebPage::LoadStatus::Stopped:
            break;
        }
    });
    page->load(QUrl(pageAddress));
    m_timeoutTimer.start();
}

void YoukuParser1::webViewDidFinishLoad()
{
    WebPage* page = m_videoWebView.get();
    if (!page)
        return;
    // The result of a page dropped meanwhile never comes (the page's
    // callbacks end with it).
    WebViewJavaScript(page).getVideos([this, guard = QPointer<YoukuParser1>(this)](const QStringList& sources) {
        if (!guard || !m_videoWebView)
            return;
        const QString address = firstUsableSource(sources);
        if (address.isEmpty())
            return;
        dropView();
        finish(address);
    });
}

void YoukuParser1::webViewDidFailLoad(int errorCode, const QString& description)
{
    if (errorCode == kAbortedLoad)
        return;
    dropView();
    finish(QString());
}

void YoukuParser1::needUpdateData()
{
    ++m_timeout;
    if (!m_videoWebView) {
        m_timeoutTimer.stop();
        return;
    }
    if (m_timeout >= kGiveUpTick) {
        m_timeoutTimer.stop();
        dropView();
        finish(QString());
    }
}

QString YoukuParser1::firstUsableSource(const QStringList& sources)
{
    for (const QString& source : sources) {
        if (source.size() >= kMinSourceLength)
            return source;
    }
    return {};
}

void YoukuParser1::dropView()
{
    // Stops the load; the page goes on the next turn of the event loop.
    m_videoWebView.reset();
}

void YoukuParser1::finish(const QString& address)
{
    m_answer.answerLater(this, address);
}
