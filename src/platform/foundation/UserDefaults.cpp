#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StorageState.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUserDefaults, "plenvix.foundation")

UserDefaults& UserDefaults::standard()
{
    static UserDefaults instance;
    return instance;
}

UserDefaults::UserDefaults()
{
    reload();
}

namespace {

// What the last load and the writes since found of the settings file (one
// file: UserDefaults is a single shared object).
struct FileState {
    QMutex mutex;
    QString file;
    QString damagedCopy;
    bool unreadable = false;
    bool writeFailed = false;
};

FileState& fileState()
{
    static FileState state;
    return state;
}

void noteWrite(const QSettings& settings)
{
    if (settings.status() == QSettings::NoError)
        return;
    FileState& state = fileState();
    QMutexLocker lock(&state.mutex);
    state.writeFailed = true;
}

// True when the settings bytes cannot be trusted although QSettings may
// have read some keys from them: zeros left by a crash of the file system,
// or text that is not UTF-8.
bool looksDamaged(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // A settings file is a few kilobytes; a bound keeps a huge one from
    // being read whole (QSettings reads it anyway).
    const QByteArray bytes = in.read(4 * 1024 * 1024);
    if (bytes.contains('\0'))
        return true;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return decoder.hasError();
}

} // namespace

void UserDefaults::reload()
{
    QMutexLocker lock(&m_mutex);
    const QString file = AppPaths::settingsFile();
    QDir().mkpath(QFileInfo(file).absolutePath());
    QString damagedCopy;
    bool unreadable = false;
    const QFileInfo info(file);
    if (info.exists()) {
        QFile probe(file);
        unreadable = !probe.open(QIODevice::ReadOnly);
    }
    m_settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
    // QSettings refuses every later write to a file it could not parse, so
    // nothing would be stored any more: the damaged file goes aside, where
    // the tester can still look into it, and the settings start anew.
    if (!unreadable
        && (m_settings->status() == QSettings::FormatError || (info.exists() && looksDamaged(file)))) {
        m_settings.reset();
        const QString copy =
            file + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QFile::remove(copy);
        if (QFile::rename(file, copy) || (QFile::copy(file, copy) && QFile::remove(file)))
            damagedCopy = copy;
        else
            qCWarning(lcUserDefaults, "settings: cannot move the damaged file %s aside", qPrintable(file));
        m_settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
    }
    FileState& state = fileState();
    QMutexLocker stateLock(&state.mutex);
    state.file = file;
    state.damagedCopy = damagedCopy;
    state.unreadable = unreadable;
    state.writeFailed = m_settings->status() != QSettings::NoError;
}

QString StorageState::settingsFile()
{
    UserDefaults::standard(); // loaded once
    FileState& state = fileState();
    QMutexLocker lock(&state.mutex);
    return state.file;
}

QString StorageState::damagedSettingsCopy()
{
    UserDefaults::standard();
    FileState& state = fileState();
    QMutexLocker lock(&state.mutex);
    return state.damagedCopy;
}

bool StorageState::isSettingsUnreadable()
{
    UserDefaults::standard();
    FileState& state = fileState();
    QMutexLocker lock(&state.mutex);
    return state.unreadable;
}

bool StorageState::isSettingsWritable()
{
    UserDefaults::standard();
    QString file;
    {
        FileState& state = fileState();
        QMutexLocker lock(&state.mutex);
        if (state.unreadable || state.writeFailed)
            return false;
        file = state.file;
    }
    // The file is replaced as a whole on every save: its folder must take
    // a new file, and an existing file must be writable.
    if (!isWritableFolder(QFileInfo(file).absolutePath()))
        return false;
    const QFileInfo info(file);
    return !info.exists() || info.isWritable();
}

bool UserDefaults::hasKey(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->contains(key);
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return valueLocked(key);
}

QVariant UserDefaults::valueLocked(const QString& key) const
{
    if (m_settings->contains(key))
        return m_settings->value(key);
    return m_registered.value(key);
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_registered.insert(it.key(), it.value());
}

QString UserDefaults::stringForKey(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    const QVariant v = valueLocked(key);
    return v.isValid() ? v.toString() : QString();
}

bool UserDefaults::boolForKey(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    const QVariant v = valueLocked(key);
    if (!v.isValid())
        return false;
    // INI stores booleans as text: "true"/"false", and "YES"/"1" from older writers.
    const QString text = v.toString().trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("yes") || text.toLongLong() != 0;
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    bool ok = false;
    const qint64 value = valueLocked(key).toLongLong(&ok);
    return ok ? value : 0;
}

namespace {

// Whether a stored value already is what a write would store. The INI file
// gives back text for what was written as a number or a boolean, so simple
// values compare by their text as well.
bool sameValue(const QVariant& stored, const QVariant& value)
{
    if (stored == value)
        return true;
    const auto simple = [](const QVariant& v) {
        switch (v.typeId()) {
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
        }
    };
    return simple(stored) && simple(value) && stored.toString() == value.toString();
}

} // namespace

// A value set again as it is stored writes nothing and posts nothing: the
// running application sets some values on a timer (the external address
// every 10 s), and an idle application leaves the file alone.
void UserDefaults::setObject(const QVariant& value, const QString& key)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!value.isValid()) {
            if (!m_settings->contains(key))
                return;
            m_settings->remove(key);
        } else {
            // Nothing changes: no write, so an idle application leaves the
            // file alone however often a value is set again.
            if (m_settings->contains(key) && sameValue(m_settings->value(key), value))
                return;
            m_settings->setValue(key, value);
        }
        m_settings->sync();
        noteWrite(*m_settings);
    }
    postDidChange(key);
}

void UserDefaults::setString(const QString& value, const QString& key)
{
    setObject(QVariant(value), key);
}

void UserDefaults::setBool(bool value, const QString& key)
{
    setObject(QVariant(value), key);
}

void UserDefaults::setInteger(qint64 value, const QString& key)
{
    setObject(QVariant(value), key);
}

void UserDefaults::removeObject(const QString& key)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_settings->contains(key))
            return;
        m_settings->remove(key);
        m_settings->sync();
        noteWrite(*m_settings);
    }
    postDidChange(key);
}

void UserDefaults::postDidChange(const QString& key)
{
    // Outside the lock: observers on this thread run at once and may read.
    NotificationCenter::defaultCenter().postNotification(DidChangeNotification, QVariant(),
                                                         QVariantMap{{QStringLiteral("key"), key}});
}

void UserDefaults::synchronize()
{
    QMutexLocker lock(&m_mutex);
    m_settings->sync();
}
