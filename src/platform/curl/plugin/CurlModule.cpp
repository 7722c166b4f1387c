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
        .multi_init = &curl_multi_init,
        .multi_cleanup = &curl_multi_cleanup,
        .multi_add_handle = &curl_multi_add_handle,
        .multi_remove_handle = &curl_multi_remove_handle,
        .multi_perform = &curl_multi_perform,
        .multi_poll = &curl_multi_poll,
        .multi_wakeup = &curl_multi_wakeup,
        .multi_info_read = &curl_multi_info_read,
    };
    return table;
}
