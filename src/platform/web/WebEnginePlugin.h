// The interface of the web engine module (see WebEngine): the module's root
// object makes pages. Only WebEngine uses it.
#pragma once

#include "platform/web/WebPage.h"

#include <QtPlugin>
#include <memory>

class WebEnginePlugin {
public:
    virtual ~WebEnginePlugin() = default;
    // A page shown in a new view, child of parent (which may be null), in a
    // private profile of its own when privateProfile is true, else in the
    // engine's default profile; without a view when withView is false.
    virtual std::unique_ptr<WebPage> createPage(bool withView, QWidget* parent, bool privateProfile) = 0;
};

#define PlenvixWebEnginePlugin_iid "org.plenvix.WebEnginePlugin/1"
Q_DECLARE_INTERFACE(WebEnginePlugin, PlenvixWebEnginePlugin_iid)
