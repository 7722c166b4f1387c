/*
 * Makes web pages through the engine's module, which is loaded on the first request that passes
 * the availability check; a step that fails yields null.
 */
#include "platform/web/WebEngine.h"

#include "platform/foundation/LazyModule.h"
#include "platform/web/WebEngineSetup.h"
#include "platform/web/WebEnginePlugin.h"

namespace {

std::unique_ptr<WebPage> make(bool withView, QWidget* parent, bool privateProfile, QString* error)
{
    // Tested before loading, so a process that cannot run the engine does not map its module.
    if (!WebEngineSetup::available()) {
        if (error)
            *error = WebEngineSetup::unavailableReason();
        return nullptr;
    }
    // The engine reads its environment when it starts, at the first page.
    WebEngineSetup::prepare();
    // On failure LazyModule gets the caller's error pointer, which may be null.
    auto* plugin = LazyModule::instance<WebEnginePlugin>(QString::fromLatin1(WebEngine::kModuleName),
                                                        QStringLiteral("网页组件"), error);
    if (!plugin)
        return nullptr;
    return plugin->createPage(withView, parent, privateProfile);
}

} // namespace

std::unique_ptr<WebPage> WebEngine::createView(QWidget* parent, QString* error)
{
    return make(true, parent, true, error);
}

std::unique_ptr<WebPage> WebEngine::createPage(QString* error)
{
    return make(false, nullptr, false, error);
}

bool WebEngine::isLoaded()
{
    // Only asks; it does not trigger the load.
    return LazyModule::isLoaded(QString::fromLatin1(kModuleName));
}
