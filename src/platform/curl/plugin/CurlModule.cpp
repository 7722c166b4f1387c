#include "platform/curl/plugin/CurlModule.h"

CurlModule::CurlModule()
{
    // The loader creates this object once, under its lock, so libcurl's
    // process-wide set-up (not safe to run twice at once) happens here,
    // before any handle. A failed set-up shows as a handle that cannot be
    // made (curl_easy_init gives null), which every caller handles.
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

const CurlFunctions& CurlModule::functions() const
{
    static const CurlFunctions table{
        .easy_init = &curl_easy_init,
        .easy_cleanup = &curl_easy_cleanup,
        .easy_reset = &curl_easy_reset,
        .easy_setopt = &curl_easy_setopt,
        .easy_perform = &curl_easy_perform,
        .easy_getinfo = &curl_easy_getinfo,
    };
    return table;
}
