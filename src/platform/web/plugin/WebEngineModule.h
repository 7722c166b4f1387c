// The root object of the web engine module (libplenvix-webengine.so): makes
// pages over Qt WebEngine for WebEngine in the application.
#pragma once

#include "platform/web/WebEnginePlugin.h"

#include <QObject>

class WebEngineModule : public QObject, public WebEnginePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PlenvixWebEnginePlugin_iid)
    Q_INTERFACES(WebEnginePlugin)
public:
    std::unique_ptr<WebPage> createPage(bool withView, QWidget* parent, bool privateProfile) override;
};
