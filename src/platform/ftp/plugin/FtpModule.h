// The root object of the FTP module (libplenvix-ftp.so): makes the FTP
// client sessions of the transfers, over POCO's FTP client
// (GuardedFtpSession), whose exceptions end here.
#pragma once

#include "platform/ftp/FtpClient.h"

#include <QObject>

class FtpModule : public QObject, public FtpClientPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PlenvixFtpClientPlugin_iid)
    Q_INTERFACES(FtpClientPlugin)
public:
    std::unique_ptr<FtpClientSession> createSession(std::shared_ptr<FtpCancellation> cancellation) override;
};
