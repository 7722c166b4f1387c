#include "platform/web/plugin/WebEngineModule.h"

#include "platform/web/plugin/EngineWebPage.h"

std::unique_ptr<WebPage> WebEngineModule::createPage(bool withView, QWidget* parent, bool privateProfile)
{
    return std::make_unique<EngineWebPage>(withView, parent, privateProfile);
}
