#include "platform/foundation/AppPaths.h"
#include "platform/foundation/StorageState.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QStandardPaths>

namespace {
QString homeOverride()
{
    return qEnvironmentVariable("PLENVIX_HOME");
}
}

QString AppPaths::documentsDir()
{
    QString dir;
    const QString home = homeOverride();
    if (!home.isEmpty()) {
        dir = home + QStringLiteral("/Documents");
    } else {
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/plenvix");
    }
    QDir().mkpath(dir);
    return dir;
}

QString AppPaths::documentPath(const QString& fileName)
{
    return documentsDir() + QLatin1Char('/') + fileName;
}

QString AppPaths::settingsFile()
{
    const QString home = homeOverride();
    if (!home.isEmpty())
        return home + QStringLiteral("/settings.ini");
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/plenvix/plenvix.ini");
}

QString StorageState::deviceIdentityFile()
{
    return QFileInfo(AppPaths::settingsFile()).absolutePath() + QStringLiteral("/device-identifier");
}

bool StorageState::isWritableFolder(const QString& dir)
{
    if (!QDir().mkpath(dir))
        return false;
    QTemporaryFile probe(dir + QStringLiteral("/.write-probe-XXXXXX"));
    return probe.open();
}
