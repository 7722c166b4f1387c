#include "core/NQUtils.h"

#include "core/DefaultsKeys.h"
#include "core/DeviceInfo.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/system/NetworkManagerInfo.h"

#include <QRegularExpression>
#include <QUuid>

QString NQUtils::builtInServerURL()
{
    return QStringLiteral("http://127.0.0.1:9901/hmu");
}

QString NQUtils::builtInFeedBackServerURL()
{
    return QStringLiteral("http://127.0.0.1:9902/crf6?IMEI=%1&CUSTOMERID=%2");
}

bool NQUtils::isPhoneLocationUpload()
{
    UserDefaults& d = UserDefaults::standard();
    const bool uploaded = d.boolForKey(DefaultsKeys::PhoneLocationUpload);
    if (!uploaded)
        d.setBool(true, DefaultsKeys::PhoneLocationUpload);
    return uploaded;
}

QString NQUtils::getPhoneLocationProv()
{
    const QString v = UserDefaults::standard().stringForKey(DefaultsKeys::PhoneLocationProv);
    return v.isNull() ? QStringLiteral("未知") : v;
}

QString NQUtils::getPhoneLocationCity()
{
    const QString v = UserDefaults::standard().stringForKey(DefaultsKeys::PhoneLocationCity);
    return v.isNull() ? QStringLiteral("未知") : v;
}

bool NQUtils::isAdvanceFunction()
{
    return UserDefaults::standard().boolForKey(DefaultsKeys::FunctionAdvance);
}

QString NQUtils::getUploadServerURL()
{
    const QString v = UserDefaults::standard().stringForKey(DefaultsKeys::ServerAddress);
    return v.isNull() ? builtInServerURL() : v;
}

QString NQUtils::getDoubleUploadServerURL()
{
    const QString v = UserDefaults::standard().stringForKey(DefaultsKeys::ServerAddressDouble);
    return v.isNull() ? QStringLiteral("") : v;
}

QString NQUtils::getFeedBackServerURL()
{
    QString base = UserDefaults::standard().stringForKey(DefaultsKeys::FeedbackServerAddress).trimmed();
    if (base.isEmpty())
        return builtInFeedBackServerURL();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/crf6?IMEI=%1&CUSTOMERID=%2");
}

bool NQUtils::isTestMode()
{
    return DeviceInfo::getMSISDN() == QLatin1String("70268804127");
}

QString NQUtils::getHexString(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("");
    return getHexData(text.toUtf8());
}

QString NQUtils::getHexData(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

QString NQUtils::getRandomUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().remove(QLatin1Char('-'));
}

bool NQUtils::isIPValid(const QString& text)
{
    static const QRegularExpression re(QRegularExpression::anchoredPattern(
        QStringLiteral("(([01]?\\d\\d?|2[0-4]\\d|25[0-5])\\.){3}([01]?\\d\\d?|2[0-4]\\d|25[0-5])")));
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c.unicode() > 127)
            return false;
    return re.match(text).hasMatch();
}

bool NQUtils::isOperatorHotspotName(const QString& ssid)
{
    static const char* const names[] = {"CMCC", "CMCC-AUTO", "CMCC-EDU", "Quorival", "ChinaUnicom"};
    for (const char* name : names)
        if (ssid.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool NQUtils::IsCarrierWLAN()
{
    const WiFiInfo wifi = NetworkManagerInfo::currentWiFi();
    return wifi.connected && isOperatorHotspotName(wifi.ssid);
}

bool NQUtils::IsPrivateWLAN()
{
    const WiFiInfo wifi = NetworkManagerInfo::currentWiFi();
    return wifi.connected && !isOperatorHotspotName(wifi.ssid);
}
