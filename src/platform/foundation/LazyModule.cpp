#include "platform/foundation/LazyModule.h"

#include "platform/ui/AlertView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QPluginLoader>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <condition_variable>
#include <mutex>

#ifndef PLENVIX_MODULE_LIBDIR
#define PLENVIX_MODULE_LIBDIR "lib"
#endif
#ifndef PLENVIX_MODULE_INSTALL_DIR
#define PLENVIX_MODULE_INSTALL_DIR "/usr/local/lib/plenvix"
#endif

Q_LOGGING_CATEGORY(lcModule, "plenvix.module")

namespace {

struct Entry {
    QObject* root = nullptr; // owned by its loader, which is never unloaded
    QString error;
};

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

QHash<QString, Entry>& registry()
{
    static QHash<QString, Entry> entries;
    return entries;
}

QSet<QString>& withheldNames()
{
    static QSet<QString> names;
    return names;
}

// The modules being loaded now, and the wake-up of those waiting for one:
// a load runs without the registry's lock, so that a thread asking for
// another module (or whether one is loaded) does not wait for it.
QSet<QString>& loadingNames()
{
    static QSet<QString> names;
    return names;
}

std::condition_variable& loadedCondition()
{
    static std::condition_variable condition;
    return condition;
}

QString notFoundText(const QString& file, const QStringList& folders)
{
    return QStringLiteral("the module %1 was not found (looked in %2)").arg(file, folders.join(QStringLiteral(", ")));
}

QString executableFolder()
{
    // Also without an application object (command-line tools).
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return QFileInfo(self.canonicalFilePath()).absolutePath();
}

// One alert per module on screen at a time: a screen that retries does not
// stack them.
void showFailure(const QString& name, const QString& purpose, const QString& error)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())
        || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    static QHash<QString, QPointer<AlertView>> shown;
    if (shown.value(name))
        return;
    auto* alert = new AlertView(QStringLiteral("无法加载%1").arg(purpose), error, nullptr, QStringLiteral("确定"));
    shown.insert(name, alert);
    alert->show();
}

} // namespace

QString LazyModule::fileName(const QString& name)
{
    return QStringLiteral("lib%1.so").arg(name);
}

QStringList LazyModule::searchFolders()
{
    QStringList folders;
    const QString fromEnv = qEnvironmentVariable("PLENVIX_MODULE_DIR");
    if (!fromEnv.isEmpty())
        folders << fromEnv;
    const QString exe = executableFolder();
    folders << exe << QDir::cleanPath(exe + QStringLiteral("/../") + QStringLiteral(PLENVIX_MODULE_LIBDIR) + QStringLiteral("/plenvix"))
            << QStringLiteral(PLENVIX_MODULE_INSTALL_DIR);
    folders.removeDuplicates();
    return folders;
}

bool LazyModule::isLoaded(const QString& name)
{
    std::lock_guard lock(registryMutex());
    return !withheldNames().contains(name) && registry().value(name).root != nullptr;
}

void LazyModule::setWithheld(const QString& name, bool withheld)
{
    std::lock_guard lock(registryMutex());
    if (withheld)
        withheldNames().insert(name);
    else
        withheldNames().remove(name);
}

namespace {

// Finds and loads lib<name>.so (no lock held: it reads the disk).
Entry loadFile(const QString& name, const char* interfaceId)
{
    Entry entry;
    const QString file = LazyModule::fileName(name);
    const QStringList folders = LazyModule::searchFolders();
    QString path;
    for (const QString& folder : folders) {
        const QString candidate = folder + QLatin1Char('/') + file;
        if (QFileInfo(candidate).isFile()) {
            path = candidate;
            break;
        }
    }
    if (path.isEmpty()) {
        entry.error = notFoundText(file, folders);
        return entry;
    }
    auto* loader = new QPluginLoader(path); // kept: the module stays loaded
    QObject* root = loader->instance();
    if (!root)
        entry.error = QStringLiteral("the module %1 could not be loaded: %2").arg(path, loader->errorString());
    else if (!root->qt_metacast(interfaceId))
        entry.error = QStringLiteral("the module %1 is not a %2 module of this version (%3)")
                          .arg(path, name, QString::fromLatin1(interfaceId));
    else
        entry.root = root;
    // The first user may be a worker thread that ends later: the root object
    // belongs to the application's thread, which outlives every user.
    if (QCoreApplication* app = QCoreApplication::instance(); entry.root && app && entry.root->thread() != app->thread())
        entry.root->moveToThread(app->thread());
    if (entry.root)
        qCInfo(lcModule) << "loaded" << path;
    return entry;
}

} // namespace

QObject* LazyModule::load(const QString& name, const QString& purpose, const char* interfaceId, QString* error,
                          OnFailure onFailure)
{
    Entry entry;
    bool fresh = false;
    {
        std::unique_lock lock(registryMutex());
        for (;;) {
            auto it = registry().find(name);
            if (withheldNames().contains(name)) {
                fresh = true;
                entry.error = notFoundText(fileName(name), searchFolders());
                break;
            }
            if (it != registry().end()) {
                entry = *it;
                break;
            }
            if (loadingNames().contains(name)) {
                // Another thread loads it: its outcome is this one's.
                loadedCondition().wait(lock);
                continue;
            }
            loadingNames().insert(name);
            lock.unlock();
            entry = loadFile(name, interfaceId);
            lock.lock();
            loadingNames().remove(name);
            registry().insert(name, entry);
            fresh = true;
            loadedCondition().notify_all();
            break;
        }
    }
    if (!entry.root) {
        if (fresh)
            qCWarning(lcModule).noquote() << entry.error;
        if (onFailure == OnFailure::Alert)
            showFailure(name, purpose, entry.error);
        if (error)
            *error = entry.error;
    }
    return entry.root;
}
