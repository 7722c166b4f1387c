#include "config/NQCitySIDLookup.h"

#include "config/NQCitySID.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

// The city resources live in this static library; make sure they are
// registered even when nothing else of the library's resource object file
// is referenced.
static void initCityResources()
{
    static QMutex mutex;
    static bool done = false;
    QMutexLocker lock(&mutex);
    if (!done) {
        Q_INIT_RESOURCE(city_resources);
        done = true;
    }
}

QString NQCitySIDLookup::cityListResource()
{
    initCityResources();
    return QStringLiteral(":/CityList.txt");
}

QString NQCitySIDLookup::provinceListResource()
{
    initCityResources();
    return QStringLiteral(":/Provinces.plist");
}

int NQCitySIDLookup::setSIDProvAndCity()
{
    QFile file(cityListResource());
    QString text = QStringLiteral("");
    if (file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.readAll());
    return importCityList(text);
}

int NQCitySIDLookup::importCityList(const QString& source)
{
    // The list is JSON once these fix-ups are made: no CR, "null" as an
    // empty text, and single unquoted capital letters after a colon quoted.
    QString text = source;
    text.remove(QLatin1Char('\r'));
    text.replace(QStringLiteral("null"), QStringLiteral("\"\""));
    for (char c = 'A'; c <= 'Z'; ++c) {
        const QString from = QStringLiteral(":") + QLatin1Char(c);
        const QString to = QStringLiteral(":\"") + QLatin1Char(c) + QLatin1Char('"');
        text.replace(from, to);
    }
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return 0;
    const QJsonValue list = doc.object().value(QStringLiteral("CityList"));
    if (!list.isArray())
        return 0;
    int stored = 0;
    for (const QJsonValue& element : list.toArray()) {
        if (!element.isObject())
            continue;
        NQCitySID city;
        city.setValues(element.toObject().toVariantMap());
        city.commit();
        ++stored;
    }
    return stored;
}

namespace {
bool hasSid(const NQCitySID& row)
{
    return !row.SIDCode.isEmpty() && row.SIDCode != QLatin1String("(null)");
}
}

QString NQCitySIDLookup::getSIDProv(const QString& province, const QString& city)
{
    NQCitySID row;
    // The table is filled on first need: the capital's row stands for the
    // whole list.
    const QString capital = QStringLiteral("北京市");
    if (!row.moveToOpercodeValue(capital, capital))
        setSIDProvAndCity();
    if (row.moveToOpercodeValue(province, city) && hasSid(row))
        return row.SIDCode;
    if (row.moveToOpercodeValue(province, province) && hasSid(row))
        return row.SIDCode;
    return QStringLiteral("");
}
