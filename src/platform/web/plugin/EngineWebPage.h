// A WebPage over Qt WebEngine: a QWebEnginePage, shown in a QWebEngineView
// or not, in a private profile of its own or in the default one. Part of
// the web engine module only.
#pragma once

#include "platform/web/WebPage.h"

#include <QObject>
#include <QPointer>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

class EngineWebPage : public WebPage {
public:
    EngineWebPage(bool withView, QWidget* parent, bool privateProfile);
    ~EngineWebPage() override;

    QWidget* view() const override;
    void setUserAgent(const QString& userAgent) override;
    void load(const QUrl& url, const HeaderList& headers) override;
    void setHtml(const QString& html, const QUrl& baseUrl) override;
    void stop() override;
    void reload() override;
    void back() override;
    QUrl requestedUrl() const override;
    QUrl url() const override;
    void runJavaScript(const QString& script, ScriptResult result) override;
    void setLoadFinished(LoadFinished callback) override;

private:
    // Receives the page's signals; gone with this object, and with it
    // every connection and every pending script result.
    QObject m_context;
    QPointer<QWebEngineView> m_view;
    QPointer<QWebEnginePage> m_page;
    QWebEngineProfile* m_profile = nullptr; // owned when private
    LoadFinished m_loadFinished;
};
