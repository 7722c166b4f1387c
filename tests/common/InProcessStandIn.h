// The test server stand-in run inside the test process, as the integration
// tests start it: a free loopback port, no complaint port, no request log,
// its data below the temporary home. Header-only: only executables that
// link the stand-in include it.
#pragma once

#include "StandInServer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <string>

namespace plenvix::test {

// A data folder of its own for each stand-in that this process starts.
inline QString nextStandInDataDir()
{
    static int instance = 0;
    return homeDir() + QStringLiteral("/stand-in-%1").arg(++instance);
}

// Makes and starts the stand-in with its data in `dataDir`, listening at
// `address` when one is given (the calling thread's namespace owns the
// socket). `server` is set even when the start fails (fatally, so call it
// through ASSERT_NO_FATAL_FAILURE), so that a TearDown can stop it all the
// same.
inline void startStandInServer(std::unique_ptr<plenvix::server::StandInServer>& server, const QString& dataDir,
                               const QString& address = QString())
{
    plenvix::server::ServerOptions options;
    if (!address.isEmpty())
        options.address = address.toStdString();
    options.port = 0;
    options.complaintPort = -1;
    options.dataDir = dataDir.toStdString();
    options.logRequests = false;
    server = std::make_unique<plenvix::server::StandInServer>(options);
    std::string error;
    ASSERT_TRUE(server->start(&error)) << error;
}

} // namespace plenvix::test
