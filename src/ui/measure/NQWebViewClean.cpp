/*
 * Empties and silences a web view, then takes it off the screen and out of its parent.
 */
#include "ui/measure/NQWebViewClean.h"

#include <QWebEngineView>

void NQWebViewClean::cleanForDealloc(QWebEngineView* webView)
{
    if (!webView)
        return;
    webView->setHtml(QString(), QUrl());
    webView->stop();
    // No page signal reaches a listener any more.
    QObject::disconnect(webView, nullptr, nullptr, nullptr);
    if (webView->page())
        QObject::disconnect(webView->page(), nullptr, nullptr, nullptr);
    webView->hide();
    // Without a parent Qt no longer deletes the view, so its holder must.
    webView->setParent(nullptr);
}
