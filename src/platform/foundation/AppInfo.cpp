#include "platform/foundation/AppInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMutex>
#include <QSysInfo>
#include <sys/utsname.h>

namespace {
// The first line of a small text file, without trailing NULs and blanks
// (device-tree strings end in a NUL).
QString readModelFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file.read(256);
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    const int lf = bytes.indexOf('\n');
    if (lf >= 0)
        bytes.truncate(lf);
    // The model goes into TAB-separated record lines: a control character
    // (a TAB, a CR) firmware left in it reads as a blank.
    QString text = QString::fromUtf8(bytes);
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return text.trimmed();
}

struct ModelFiles {
    QMutex mutex;
    QString dmiProductName = QStringLiteral("/sys/class/dmi/id/product_name");
    QString deviceTreeModel = QStringLiteral("/proc/device-tree/model");
};

ModelFiles& modelFiles()
{
    static ModelFiles files;
    return files;
}
}

QString AppInfo::applicationName()
{
    const QString display = QGuiApplication::applicationDisplayName();
    if (!display.isEmpty())
        return display;
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("plenvix") : name;
}

QString AppInfo::packageIdentifier()
{
    return QStringLiteral("com.morvanta.plenvix");
}

QString AppInfo::applicationVersion()
{
    return QStringLiteral(PLENVIX_VERSION);
}

QString AppInfo::osVersion()
{
    const QString version = QSysInfo::productVersion();
    if (!version.isEmpty() && version != QLatin1String("unknown"))
        return version;
    return QSysInfo::kernelVersion();
}

QString AppInfo::deviceModel()
{
    ModelFiles& files = modelFiles();
    QString dmi;
    QString deviceTree;
    {
        QMutexLocker lock(&files.mutex);
        dmi = files.dmiProductName;
        deviceTree = files.deviceTreeModel;
    }
    return deviceModelFrom(dmi, deviceTree);
}

void AppInfo::setDeviceModelFiles(const QString& dmiProductNamePath, const QString& deviceTreeModelPath)
{
    ModelFiles& files = modelFiles();
    QMutexLocker lock(&files.mutex);
    const bool system = dmiProductNamePath.isEmpty() && deviceTreeModelPath.isEmpty();
    files.dmiProductName = system ? QStringLiteral("/sys/class/dmi/id/product_name") : dmiProductNamePath;
    files.deviceTreeModel = system ? QStringLiteral("/proc/device-tree/model") : deviceTreeModelPath;
}

QString AppInfo::deviceModelFrom(const QString& dmiProductNamePath, const QString& deviceTreeModelPath)
{
    QString model = readModelFile(dmiProductNamePath);
    if (model.isEmpty())
        model = readModelFile(deviceTreeModelPath);
    if (model.isEmpty())
        model = QSysInfo::productType();
    if (model.isEmpty() || model == QLatin1String("unknown"))
        model = QSysInfo::kernelType();
    return model;
}

QString AppInfo::machineIdentifier()
{
    struct utsname names;
    if (uname(&names) != 0)
        return QSysInfo::currentCpuArchitecture();
    return QString::fromLatin1(names.machine);
}
