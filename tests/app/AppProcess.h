// The real application as a child process: started offscreen on a home of
// its own, and asked whether it holds its data's single-instance socket.
#pragma once

#include "TestSupport.h"

#include "platform/foundation/SingleInstance.h"

#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <memory>

namespace plenvix::test {

inline std::unique_ptr<QProcess> startApp(const QString& home)
{
    auto app = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PLENVIX_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app->setProcessEnvironment(env);
    app->start(appExecutable(), {});
    return app;
}

// Whether a running application listens on the socket of the documents
// folder (it does once it holds that folder's lock).
inline bool listening(const QString& documents)
{
    QLocalSocket probe;
    probe.connectToServer(SingleInstance::serverNameFor(documents));
    const bool up = probe.waitForConnected(200);
    probe.abort();
    return up;
}

} // namespace plenvix::test
