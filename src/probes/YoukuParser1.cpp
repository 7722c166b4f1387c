/*
 * Loads a video page in a web engine page and answers with the first media source that is long
 * enough, or with an empty string when none can be had. A request arms the answer, starts the load
 * and the poll timer, and waits for whichever ends it: a finished load whose script reports a
 * source, a failed load, or the give-up tick. The page pointer marks a request in progress, and
 * these endings drop the page before they answer.
 */
#include "probes/YoukuParser1.h"

#include "platform/web/WebEngineSetup.h"
#include "platform/web/WebViewJavaScript.h"

#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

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
    if (!WebEngineSetup::available()) {
        finish(QString());
        return;
    }
    WebEngineSetup::prepare();
    auto* page = new QWebEnginePage();
    m_videoWebView = page;
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            webViewDidFinishLoad();
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            webViewDidFailLoad(info.errorCode(), info.errorString());
            break;
        default:
            break;
        }
    });
    page->load(QUrl(pageAddress));
    m_timeoutTimer.start();
}

void YoukuParser1::webViewDidFinishLoad()
{
    QWebEnginePage* page = m_videoWebView;
    if (!page)
        return;
    WebViewJavaScript(page).getVideos([this, guard = QPointer<YoukuParser1>(this),
                                       pageGuard = QPointer<QWebEnginePage>(page)](const QStringList& sources) {
        // The answer of a page that was dropped meanwhile counts no more.
        if (!guard || !pageGuard || pageGuard != m_videoWebView)
            return;
        const QString address = firstUsableSource(sources);
        // With no source long enough the page and the timer stay, so a later finished load can
        // still answer; otherwise the give-up tick ends the wait.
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
    // The load handlers leave the timer running; the next tick finds no page and stops it here
    // without a second answer.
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
    if (QWebEnginePage* page = m_videoWebView) {
        // The pointer is cleared and the signals are cut before Stop, so the abort it causes is
        // not taken for a failed load. deleteLater is needed because this can run inside one of
        // the page's own signals.
        m_videoWebView = nullptr;
        page->disconnect(this);
        page->triggerAction(QWebEnginePage::Stop);
        page->deleteLater();
    }
}

void YoukuParser1::finish(const QString& address)
{
    m_answer.answerLater(this, address);
}
