// The tester's profile and settings, kept as typed values in an INI file
// (QSettings). Every write is saved at once; any thread may call. Every
// write or removal that changes a value posts DidChangeNotification (user
// info "key": the key) on the default notification center; setting what is
// already stored writes and posts nothing. StorageState tells whether the
// file can be read and written. Registered defaults answer for keys
// that hold no stored value; they live in memory only and are never written.
#pragma once

#include <QMutex>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

class UserDefaults {
public:
    static inline const QString DidChangeNotification = QStringLiteral("UserDefaultsDidChangeNotification");

    static UserDefaults& standard();

    // True when a value is stored (a registered default does not count).
    bool hasKey(const QString& key) const;
    QVariant objectForKey(const QString& key) const;
    // A null QString when the key is absent.
    QString stringForKey(const QString& key) const;
    // false / 0 when the key is absent or holds no such value.
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;

    void setObject(const QVariant& value, const QString& key);
    void setString(const QString& value, const QString& key);
    void setBool(bool value, const QString& key);
    void setInteger(qint64 value, const QString& key);
    void removeObject(const QString& key);
    // Values the readers give for keys without a stored value (not stored).
    void registerDefaults(const QVariantMap& defaults);

    // Writes pending changes to the file (every setter already does).
    void synchronize();
    // Drops the in-memory state and reads the settings file anew from
    // AppPaths::settingsFile() (used after the home folder changed).
    void reload();

private:
    UserDefaults();
    void postDidChange(const QString& key);
    QVariant valueLocked(const QString& key) const;
    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
};
