#include "core/StorageCheck.h"

#include "core/NQDatabase.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString folderNotWritable(const QString& dir)
{
    return QStringLiteral("无法写入文件夹：%1").arg(QDir::toNativeSeparators(dir));
}

} // namespace

QString StorageCheck::settingsNotWritable(const QString& file)
{
    return QStringLiteral("无法写入设置文件：%1").arg(QDir::toNativeSeparators(file));
}

QStringList StorageCheck::problems()
{
    QStringList lines;
    const QString documents = AppPaths::documentsDir();
    const bool documentsOk = AppPaths::isWritableFolder(documents);
    if (!documentsOk)
        lines << folderNotWritable(documents);

    UserDefaults& defaults = UserDefaults::standard();
    const QString settings = defaults.fileName();
    const QString settingsDir = QFileInfo(settings).absolutePath();
    if (defaults.isUnreadable()) {
        lines << QStringLiteral("无法读取设置文件：%1").arg(QDir::toNativeSeparators(settings));
    } else if (!defaults.isWritable()) {
        if (settingsDir == documents && !documentsOk)
            ; // named with its folder above
        else if (!AppPaths::isWritableFolder(settingsDir))
            lines << folderNotWritable(settingsDir);
        else
            lines << settingsNotWritable(settings);
    }
    if (const QString copy = defaults.damagedCopy(); !copy.isEmpty())
        lines << QStringLiteral("设置文件已损坏，已另存为：%1").arg(QDir::toNativeSeparators(copy));

    NQDatabase& db = NQDatabase::sharedInstance();
    if (!db.storageProblem().isEmpty())
        lines << QStringLiteral("无法打开数据库：%1").arg(QDir::toNativeSeparators(db.path()));
    return lines;
}
