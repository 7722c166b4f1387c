#include "platform/curl/CurlLibrary.h"

#include "platform/foundation/LazyModule.h"

const CurlFunctions* CurlLibrary::functions(QString* error)
{
    auto* plugin = LazyModule::instance<CurlPlugin>(QString::fromLatin1(kModuleName), purpose(), error);
    return plugin ? &plugin->functions() : nullptr;
}

bool CurlLibrary::available(QString* error)
{
    return LazyModule::instance<CurlPlugin>(QString::fromLatin1(kModuleName), purpose(), error,
                                            LazyModule::OnFailure::LogOnly)
           != nullptr;
}

bool CurlLibrary::isLoaded()
{
    return LazyModule::isLoaded(QString::fromLatin1(kModuleName));
}
