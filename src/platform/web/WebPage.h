// A web page of the web engine, with or without a view, as the rest of the
// application sees it: the engine itself lives in a module loaded on first
// use (see WebEngine), so nothing outside that module includes the engine's
// headers. Made by WebEngine::createView() or createPage().
//
// Deleting the WebPage stops its load, hides its view and lets the engine
// delete the page, its view and its profile on the next turn of the event
// loop (so a page may be dropped from inside its own callback). A view
// deleted by its parent first leaves the WebPage without a view; every
// operation is then a no-op. Callbacks come on the main thread and never
// after the WebPage is gone.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>

class QWidget;

class WebPage {
public:
    enum class LoadStatus { Succeeded, Failed, Stopped };
    // The end of a load: for a failure the engine's error code (-3: the
    // navigation was aborted, stopped or replaced by another) and its text.
    using LoadFinished = std::function<void(LoadStatus status, int errorCode, const QString& errorText)>;
    using ScriptResult = std::function<void(const QVariant& result)>;
    using HeaderList = QList<QPair<QByteArray, QByteArray>>;

    virtual ~WebPage() = default;

    // The widget that shows the page; null for a page without a view or
    // when its parent deleted it.
    virtual QWidget* view() const = 0;
    // The User-Agent of every request of the page (its profile's).
    virtual void setUserAgent(const QString& userAgent) = 0;
    // Loads the address; headers are added to the first request.
    virtual void load(const QUrl& url, const HeaderList& headers = {}) = 0;
    virtual void setHtml(const QString& html, const QUrl& baseUrl = {}) = 0;
    virtual void stop() = 0;
    virtual void reload() = 0;
    virtual void back() = 0;
    // The address of the last load asked for, and the page's address now
    // (after redirections).
    virtual QUrl requestedUrl() const = 0;
    virtual QUrl url() const = 0;
    // Runs a script in the page; its result goes to the callback, if any.
    virtual void runJavaScript(const QString& script, ScriptResult result = {}) = 0;
    // Called at the end of every load from now on (replaces the previous).
    virtual void setLoadFinished(LoadFinished callback) = 0;
};
