#include "ui/measure/widgets/NQWebViewClean.h"

#include "platform/web/WebPage.h"

#include <QWidget>

void NQWebViewClean::cleanForDealloc(WebPage* webView)
{
    if (!webView)
        return;
    webView->setHtml(QString(), QUrl());
    webView->stop();
    // No page callback reaches a listener any more.
    webView->setLoadFinished({});
    if (QWidget* view = webView->view()) {
        view->hide();
        view->setParent(nullptr);
    }
}
