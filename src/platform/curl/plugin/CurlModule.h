// The root object of the libcurl module (libplenvix-curl.so): sets libcurl
// up for the process when the module is loaded and hands the application
// the table of libcurl's entry points.
#pragma once

#include "platform/curl/CurlLibrary.h"

#include <QObject>

class CurlModule : public QObject, public CurlPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PlenvixCurlPlugin_iid)
    Q_INTERFACES(CurlPlugin)
public:
    CurlModule();
    const CurlFunctions& functions() const override;
};
