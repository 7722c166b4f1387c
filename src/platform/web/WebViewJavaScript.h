// Small DOM queries and edits on a web page, each run as an injected
// script in the page: element counts, the page's address, title and body,
// the sources of its images and videos, the click handlers of its links,
// and image sizes, font colours and sizes, and the background colour.
// Scripts run asynchronously in the page; queries hand their result to a
// callback on the main thread (never called when the page is gone first).
// Every operation returns the script text it ran. The "for each index"
// queries walk the elements inside one script, asking the element count
// again before every index. The page (null: scripts are only written)
// must outlive the object; it is used for the calls made, not kept.
#pragma once

#include "platform/web/WebPage.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <functional>


class WebViewJavaScript {
public:
    using TextCallback = std::function<void(const QString&)>;
    using ListCallback = std::function<void(const QStringList&)>;
    using CountCallback = std::function<void(int)>;

    explicit WebViewJavaScript(WebPage* page);

    QString nodeCountOfTag(const QString& tag, CountCallback callback);
    QString getCurrentURL(TextCallback callback);
    QString getTitle(TextCallback callback);
    QString getBody(TextCallback callback);
    QString getImgs(ListCallback callback);
    QString getVideos(ListCallback callback);
    // Each click handler text is also written to the log.
    QString getOnClicks(ListCallback callback);
    QString addClickEventOnImg();
    QString setImgWidth(int width);
    QString setImgHeight(int height);
    QString setFontColor(const QColor& color, const QString& tag);
    QString setFontSize(int size, const QString& tag);
    QString setBackgroundColor(const QColor& color);

    // A script that collects, for every index below the element count of
    // tag, the value of perIndex (a script text with %d for the index).
    static QString forEachIndexScript(const QString& tag, const QString& perIndex, bool collect);

private:
    QString run(const QString& script, std::function<void(const QVariant&)> callback = {});
    QString collect(const QString& tag, const QString& perIndex, ListCallback callback, bool log = false);

    WebPage* m_page; // not owned
};
