#include "platform/web/WebEngineSetup.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QStringList>

#include <unistd.h>

void WebEngineSetup::prepare()
{
    // The engine's sandbox refuses to start as root; it reads this variable
    // when its context is created, which is at the first page.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

QString WebEngineSetup::unavailableReason()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QStringLiteral("the web engine needs a GUI application instance");
    QStringList candidates;
    const QString fromEnv = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (!fromEnv.isEmpty())
        candidates << fromEnv;
    candidates << QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess");
    for (const QString& path : candidates) {
        if (QFileInfo(path).isExecutable())
            return {};
    }
    return QStringLiteral("the web engine's helper process QtWebEngineProcess is not installed");
}

bool WebEngineSetup::available()
{
    return unavailableReason().isEmpty();
}
