// NQUtils: the home-location store (the tester's province and city).
#include "core/NQUtils.h"

#include "core/DefaultsKeys.h"
#include "platform/foundation/UserDefaults.h"

#include <QDebug>
#include <QMutex>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHomeLocation, "plenvix.core")

namespace {
QMutex& storeMutex()
{
    static QMutex mutex;
    return mutex;
}

std::function<void()>& uploadStarter()
{
    static std::function<void()> starter;
    return starter;
}

void startRegistrationUpload()
{
    std::function<void()> starter;
    {
        QMutexLocker lock(&storeMutex());
        starter = uploadStarter();
    }
    if (starter)
        starter();
    else
        qCInfo(lcHomeLocation) << "NQUtils: new home location stored; no registration uploader is installed";
}
} // namespace

void NQUtils::setRegistrationUploadStarter(std::function<void()> starter)
{
    QMutexLocker lock(&storeMutex());
    uploadStarter() = std::move(starter);
}

void NQUtils::setPhoneLocationProv(const QString& prov, const QString& city, bool update)
{
    setPhoneLocationProv(prov, city, update, true);
}

void NQUtils::setPhoneLocationProv(const QString& prov, const QString& city, bool update, bool upload)
{
    {
        // The test and the store are one step, so two first locations
        // arriving together store only one of them.
        QMutexLocker lock(&storeMutex());
        UserDefaults& defaults = UserDefaults::standard();
        if (!update && defaults.hasKey(DefaultsKeys::PhoneLocationCity))
            return;
        defaults.setString(prov, DefaultsKeys::PhoneLocationProv);
        defaults.setString(city, DefaultsKeys::PhoneLocationCity);
        defaults.setBool(false, DefaultsKeys::PhoneLocationUpload);
        defaults.synchronize();
    }
    if (upload)
        startRegistrationUpload();
}

std::optional<NQUtils::HomeLocation> NQUtils::phoneLocationToUpload()
{
    QMutexLocker lock(&storeMutex());
    if (UserDefaults::standard().boolForKey(DefaultsKeys::PhoneLocationUpload))
        return std::nullopt;
    return HomeLocation{getPhoneLocationProv(), getPhoneLocationCity()};
}

bool NQUtils::setPhoneLocationUploaded(const HomeLocation& delivered)
{
    // Under the store's lock, so a location stored between the test and
    // the write is never recorded as sent.
    QMutexLocker lock(&storeMutex());
    if (getPhoneLocationProv() != delivered.prov || getPhoneLocationCity() != delivered.city)
        return false;
    UserDefaults::standard().setBool(true, DefaultsKeys::PhoneLocationUpload);
    return true;
}
