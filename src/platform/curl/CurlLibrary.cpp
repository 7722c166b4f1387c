#include "platform/curl/CurlLibrary.h"

#include "platform/foundation/LazyModule.h"

const CurlFunctions* CurlLibrary::functions(QString* error)
{
    auto* plugin = LazyModule::instance<CurlPlugin>(QString::fromLatin1(kModuleName),
                                                    QStringLiteral("网络传输组件"), error);
    return plugin ? &plugin->functions() : nullptr;
}

bool CurlLibrary::isLoaded()
{
    return LazyModule::isLoaded(QString::fromLatin1(kModuleName));
}
