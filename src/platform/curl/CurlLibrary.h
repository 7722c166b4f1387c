// libcurl, which maps some two dozen libraries of its own (TLS, Kerberos,
// LDAP, SSH, ...), lives in a module loaded on first use
// (libplenvix-curl.so; see LazyModule): a run that fetches no page and
// looks up no external address never maps it. The module gives the
// application a table of the libcurl entry points it calls; the transfers
// themselves (options, callbacks, bounds, results) stay in the application's
// own code, which includes <curl/curl.h> for its types and constants only
// and never links libcurl.
//
// The module sets libcurl up for the process (curl_global_init) when it is
// loaded, once; the entry points may then be used from any thread, one
// easy handle per thread at a time, as libcurl allows.
#pragma once

#include <QString>
#include <QtPlugin>

#include <curl/curl.h>

struct CurlFunctions {
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_reset) easy_reset = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    // The multi interface drives a transfer that another thread can wake
    // and end at once (curl_multi_wakeup is safe from any thread).
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
};

class CurlLibrary {
public:
    static constexpr const char* kModuleName = "plenvix-curl";

    // Loads the module (once) and gives its table; null with *error set
    // when the module cannot be loaded (written to the log once, and shown
    // in an alert when asked on the main thread of a widgets application).
    static const CurlFunctions* functions(QString* error = nullptr);
    // Loads the module (once) without an alert: a caller that tells the
    // tester itself asks this first. False with *error set when missing.
    static bool available(QString* error = nullptr);
    // What the module is for, in the words of the alerts.
    static QString purpose() { return QStringLiteral("网络传输组件"); }
    // True once the module is loaded in this process.
    static bool isLoaded();
};

// The interface of the module's root object.
class CurlPlugin {
public:
    virtual ~CurlPlugin() = default;
    virtual const CurlFunctions& functions() const = 0;
};

#define PlenvixCurlPlugin_iid "org.plenvix.CurlPlugin/1"
Q_DECLARE_INTERFACE(CurlPlugin, PlenvixCurlPlugin_iid)
