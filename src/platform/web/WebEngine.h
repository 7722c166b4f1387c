// The web engine, loaded on first use: pages and views are made by the
// module libplenvix-webengine.so (see LazyModule), so a run that shows no
// web page never maps the engine's libraries. Every maker answers null
// when the engine cannot run here (WebEngineSetup::available()) or the
// module cannot be loaded; *error then says why, and a missing module is
// also shown in an alert. Main thread only.
#pragma once

#include "platform/web/WebPage.h"

#include <QString>
#include <memory>

class QWidget;

class WebEngine {
public:
    static constexpr const char* kModuleName = "plenvix-webengine";

    // A page in a view, child of parent; the page has a private profile
    // of its own (its User-Agent and storage reach no other page).
    static std::unique_ptr<WebPage> createView(QWidget* parent, QString* error = nullptr);
    // A page never shown, in the engine's default profile.
    static std::unique_ptr<WebPage> createPage(QString* error = nullptr);
    // True once the module is loaded in this process.
    static bool isLoaded();
};
