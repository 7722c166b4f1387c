/*
 * Reaches the FTP session code through its lazily loaded module: every entry point passes the same
 * module name to LazyModule, and create() asks the root object it gets back for a new session.
 */
#include "platform/ftp/FtpClient.h"

#include "platform/foundation/LazyModule.h"

namespace {
FtpClientPlugin* plugin(QString* error)
{
    return LazyModule::instance<FtpClientPlugin>(QString::fromLatin1(FtpClientSession::kModuleName),
                                                 FtpClientSession::purpose(), error);
}
}

bool FtpClientSession::available(QString* error)
{
    // Asks LazyModule directly instead of through plugin(), because only this query replaces the
    // default failure handling with LogOnly.
    return LazyModule::instance<FtpClientPlugin>(QString::fromLatin1(kModuleName), purpose(), error,
                                                 LazyModule::OnFailure::LogOnly)
           != nullptr;
}

std::unique_ptr<FtpClientSession> FtpClientSession::create(std::shared_ptr<FtpCancellation> cancellation,
                                                           QString* error)
{
    FtpClientPlugin* root = plugin(error);
    if (!root)
        return nullptr;
    return root->createSession(std::move(cancellation));
}

bool FtpClientSession::load(QString* error)
{
    return plugin(error) != nullptr;
}

bool FtpClientSession::isLoaded()
{
    return LazyModule::isLoaded(QString::fromLatin1(kModuleName));
}
