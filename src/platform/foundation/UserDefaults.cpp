#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/AppPaths.h"
#include "platform/foundation/NotificationCenter.h"

#include <QDir>
#include <QFileInfo>

UserDefaults& UserDefaults::standard()
{
    static UserDefaults instance;
    return instance;
}

UserDefaults::UserDefaults()
{
    reload();
}

void UserDefaults::reload()
{
    QMutexLocker lock(&m_mutex);
    const QString file = AppPaths::settingsFile();
    QDir().mkpath(QFileInfo(file).absolutePath());
    m_settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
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

void UserDefaults::setObject(const QVariant& value, const QString& key)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!value.isValid())
            m_settings->remove(key);
        else
            m_settings->setValue(key, value);
        m_settings->sync();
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
        m_settings->remove(key);
        m_settings->sync();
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
