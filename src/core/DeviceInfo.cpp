#include "core/DeviceInfo.h"

#include "core/DefaultsKeys.h"
#include "platform/foundation/AppInfo.h"
#include "platform/foundation/StorageState.h"
#include "platform/foundation/UserDefaults.h"

#include <QFile>
#include <QMutex>
#include <QSaveFile>
#include <QUuid>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDeviceInfo, "plenvix.core")

QString DeviceInfo::getAPPName()
{
    return AppInfo::applicationName();
}

QString DeviceInfo::getAPPPacket()
{
    return AppInfo::packageIdentifier();
}

QString DeviceInfo::getMSISDN()
{
    const QString number = UserDefaults::standard().stringForKey(DefaultsKeys::PhoneNumber);
    return number.isNull() ? QStringLiteral("") : number;
}

QString DeviceInfo::getImsi()
{
    return getMSISDN();
}

namespace {

// The identifier in a text, or "" when the text holds none.
QString identifierIn(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QUuid uuid(trimmed);
    if (uuid.isNull() || trimmed.size() != 36)
        return QString();
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QString readIdentityFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return identifierIn(QString::fromLatin1(file.read(64)));
}

bool writeIdentityFile(const QString& path, const QString& id)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(id.toLatin1() + '\n');
    return file.commit();
}

} // namespace

QString DeviceInfo::getImei()
{
    // Made once per installation. It lives in a file of its own, so a
    // damaged settings file does not give the device a new identity, and
    // in the settings as before (an installation that kept it only there
    // moves it into the file on the first read).
    static QMutex mutex;
    static QString cachedPath;
    static QString cachedId;
    QMutexLocker lock(&mutex);
    UserDefaults& defaults = UserDefaults::standard();
    const QString path = StorageState::deviceIdentityFile();
    const QString inSettings = identifierIn(defaults.stringForKey(DefaultsKeys::DeviceIdentifier));
    if (path == cachedPath && !cachedId.isEmpty() && inSettings == cachedId && QFile::exists(path))
        return cachedId;
    const QString inFile = readIdentityFile(path);
    QString id = inFile;
    if (id.isEmpty())
        id = inSettings;
    if (id.isEmpty())
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (inFile != id && !writeIdentityFile(path, id))
        qCWarning(lcDeviceInfo, "device identity: cannot write %s", qPrintable(path));
    defaults.setString(id, DefaultsKeys::DeviceIdentifier);
    cachedPath = path;
    cachedId = id;
    return id;
}

int DeviceInfo::getSignalStrength()
{
    // No telephony library to ask here; nothing in the system calls it.
    return 0;
}

QString DeviceInfo::getOSVersion()
{
    return AppInfo::osVersion();
}

QString DeviceInfo::getPlatformVersion()
{
    return QStringLiteral("%1 %2").arg(AppInfo::deviceModel(), getOSVersion());
}

QString DeviceInfo::getBuildVer()
{
    return AppInfo::applicationVersion();
}

QString DeviceInfo::getHwVersion()
{
    // A phone's machine identifier names its model; a Linux machine's names
    // only its processor (x86_64, aarch64), so there the model comes from
    // the firmware's tables or the device tree.
    const QString name = hardwareNameFor(AppInfo::machineIdentifier());
    return name.isNull() ? AppInfo::deviceModel() : name;
}

QString DeviceInfo::hardwareNameFor(const QString& id)
{
    struct Entry { const char* id; const char* name; };
    static const Entry table[] = {
        {"i386", "Simulator"},
        {"iPod3,1", "iPod Touch 3"}, {"iPod4,1", "iPod Touch 4"}, {"iPod5,1", "iPod Touch 5"},
        {"iPhone2,1", "iPhone 3Gs"}, {"iPhone3,1", "iPhone 4"}, {"iPhone4,1", "iPhone 4s"},
        {"iPhone5,1", "iPhone 5"}, {"iPhone5,2", "iPhone 5"},
        {"iPhone5,3", "iPhone 5c"}, {"iPhone5,4", "iPhone 5c"},
        {"iPhone6,1", "iPhone 5s"}, {"iPhone6,2", "iPhone 5s"},
        {"iPhone7,2", "iPhone 6"}, {"iPhone7,1", "iPhone 6 Plus"},
        {"iPad2,1", "iPad 2"}, {"iPad2,2", "iPad 2"}, {"iPad2,3", "iPad 2"},
        {"iPad3,1", "iPad 3"}, {"iPad3,2", "iPad 3"}, {"iPad3,3", "iPad 3"},
        {"iPad3,4", "iPad 4"}, {"iPad3,5", "iPad 4"}, {"iPad3,6", "iPad 4"},
        {"iPad4,1", "iPad Air"}, {"iPad4,2", "iPad Air"},
        {"iPad5,3", "iPad Air 2"}, {"iPad5,4", "iPad Air 2"},
        {"iPad2,5", "iPad Mini"}, {"iPad2,6", "iPad Mini"}, {"iPad2,7", "iPad Mini"},
        {"iPad4,4", "iPad Mini Retina"}, {"iPad4,5", "iPad Mini Retina"},
    };
    for (const Entry& e : table)
        if (id == QLatin1String(e.id))
            return QString::fromLatin1(e.name);
    if (id.contains(QLatin1String("iPhone")))
        return id.left(6);
    if (id.contains(QLatin1String("iPad")))
        return id.left(4);
    if (id.contains(QLatin1String("iPod")))
        return id.left(4);
    return QString();
}
