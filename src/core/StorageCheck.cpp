#include "core/StorageCheck.h"

#include "core/NQDatabase.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/StorageState.h"

#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>

namespace {

// A path as a line names it.
QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString folderNotWritable(const QString& dir)
{
    return QStringLiteral("无法写入文件夹：%1").arg(shown(dir));
}

// Whether the database takes records: it opened, is a database, and takes
// a write (a read-only file or folder does not). The write is rolled back.
bool databaseWorks(NQDatabase& db)
{
    bool works = false;
    db.withConnection([&works](sqlite3* connection) {
        if (!connection)
            return;
        works = sqlite3_exec(connection, "BEGIN IMMEDIATE; CREATE TABLE write_probe_(x); ROLLBACK;", nullptr,
                             nullptr, nullptr)
            == SQLITE_OK;
        if (!sqlite3_get_autocommit(connection))
            sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    });
    return works;
}

} // namespace

QString StorageCheck::forAlert(const QString& text)
{
    QString wrapping = text;
    return wrapping.replace(QDir::separator(), QString(QDir::separator()) + QChar(0x200B));
}

QString StorageCheck::settingsNotWritable(const QString& file)
{
    return QStringLiteral("无法写入设置文件：%1").arg(shown(file));
}

QStringList StorageCheck::problems()
{
    QStringList lines;
    const QString documents = AppPaths::documentsDir();
    const bool documentsOk = StorageState::isWritableFolder(documents);
    if (!documentsOk)
        lines << folderNotWritable(documents);

    const QString settings = StorageState::settingsFile();
    const QString settingsDir = QFileInfo(settings).absolutePath();
    if (StorageState::isSettingsUnreadable()) {
        lines << QStringLiteral("无法读取设置文件：%1").arg(shown(settings));
    } else if (!StorageState::isSettingsWritable()) {
        if (!StorageState::isWritableFolder(settingsDir))
            lines << folderNotWritable(settingsDir);
        else
            lines << settingsNotWritable(settings);
    }
    if (const QString copy = StorageState::damagedSettingsCopy(); !copy.isEmpty())
        lines << QStringLiteral("设置文件已损坏，已另存为：%1").arg(shown(copy));

    NQDatabase& db = NQDatabase::sharedInstance();
    if (!databaseWorks(db))
        lines << QStringLiteral("无法打开数据库：%1").arg(shown(db.path()));
    lines.removeDuplicates(); // the settings may share the documents folder
    return lines;
}
