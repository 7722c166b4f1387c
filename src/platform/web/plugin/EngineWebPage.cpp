#include "platform/web/plugin/EngineWebPage.h"

#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

EngineWebPage::EngineWebPage(bool withView, QWidget* parent, bool privateProfile)
{
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    if (privateProfile) {
        m_profile = new QWebEngineProfile();
        profile = m_profile;
    }
    if (withView) {
        m_view = new QWebEngineView(parent);
        m_page = new QWebEnginePage(profile, m_view);
        m_view->setPage(m_page);
    } else {
        m_page = new QWebEnginePage(profile);
    }
    QObject::connect(m_page, &QWebEnginePage::loadingChanged, &m_context, [this](const QWebEngineLoadingInfo& info) {
        // A copy runs: the caller may drop this page (and with it the
        // stored callback) from inside the callback.
        const LoadFinished loadFinished = m_loadFinished;
        if (!loadFinished)
            return;
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            loadFinished(LoadStatus::Succeeded, 0, QString());
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            loadFinished(LoadStatus::Failed, info.errorCode(), info.errorString());
            break;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            loadFinished(LoadStatus::Stopped, info.errorCode(), info.errorString());
            break;
        default:
            break;
        }
    });
}

EngineWebPage::~EngineWebPage()
{
    // Deferred: the page may be dropped from inside one of its own signals.
    // The page goes before its profile (the events run in this order).
    if (m_page) {
        m_page->disconnect(&m_context);
        m_page->triggerAction(QWebEnginePage::Stop);
    }
    if (m_view) {
        m_view->hide();
        m_view->deleteLater();
    } else if (m_page) {
        m_page->deleteLater();
    }
    if (m_profile)
        m_profile->deleteLater();
}

QWidget* EngineWebPage::view() const
{
    return m_view.data();
}

void EngineWebPage::setUserAgent(const QString& userAgent)
{
    if (m_page)
        m_page->profile()->setHttpUserAgent(userAgent);
}

void EngineWebPage::load(const QUrl& url, const HeaderList& headers)
{
    if (!m_page)
        return;
    if (headers.isEmpty()) {
        m_page->load(url);
        return;
    }
    QWebEngineHttpRequest request(url);
    for (const auto& header : headers)
        request.setHeader(header.first, header.second);
    m_page->load(request);
}

void EngineWebPage::setHtml(const QString& html, const QUrl& baseUrl)
{
    if (m_page)
        m_page->setHtml(html, baseUrl);
}

void EngineWebPage::stop()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Stop);
}

void EngineWebPage::reload()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Reload);
}

void EngineWebPage::back()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Back);
}

QUrl EngineWebPage::requestedUrl() const
{
    return m_page ? m_page->requestedUrl() : QUrl();
}

QUrl EngineWebPage::url() const
{
    return m_page ? m_page->url() : QUrl();
}

void EngineWebPage::runJavaScript(const QString& script, ScriptResult result)
{
    if (!m_page)
        return;
    if (!result) {
        m_page->runJavaScript(script);
        return;
    }
    QPointer<QObject> alive(&m_context);
    m_page->runJavaScript(script, [alive, result](const QVariant& value) {
        if (alive)
            result(value);
    });
}

void EngineWebPage::setLoadFinished(LoadFinished callback)
{
    m_loadFinished = std::move(callback);
}
