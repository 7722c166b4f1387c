#include "radio/NQSignalData.h"

#include "core/Conversions.h"
#include "core/DateTimeUtils.h"
#include "platform/device/DeviceInfoProvider.h"
#include "platform/telephony/CellJson.h"
#include "radio/NQSignalKey.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {
// Column of every stored text field, in table order; RECTIME has none.
const char* const kColumns[] = {"timeStamp", "latitude", "longitude", "speed", "altitude", "ISMASTER",
                                "NETMODE", nullptr, "PROV", "CITY", "STREET", "UMEM", "UCPU",
                                "UPOWER", "INNERIP", "OUTERIP", "WIFICHANNEL", "SSID", "BSSID"};
const QString kDicColumn = QStringLiteral("DICDATA");
} // namespace

NQSignalData::NQSignalData()
{
    tableName = TableName;
    for (QString& f : m_fields)
        f = QStringLiteral("");
    m_fields[TimeStampF] = DateTimeUtils::getCurrentTime();
    createTable();
}

NQSignalData::NQSignalData(const NQSignalData& other)
    : NQDbTableClass()
{
    std::unique_lock<std::recursive_mutex> theirs(other.m_mutex);
    NQDbTableClass::operator=(other);
    copyFrom(other);
}

NQSignalData& NQSignalData::operator=(const NQSignalData& other)
{
    if (this == &other)
        return *this;
    std::scoped_lock both(m_mutex, other.m_mutex);
    NQDbTableClass::operator=(other);
    copyFrom(other);
    return *this;
}

NQSignalData::~NQSignalData() = default;

void NQSignalData::copyFrom(const NQSignalData& other)
{
    for (int i = 0; i < FieldCount; ++i)
        m_fields[i] = other.m_fields[i];
    m_dic = other.m_dic;
    m_evdoDic = other.m_evdoDic;
    m_isEVDO = other.m_isEVDO;
}

NQSignalData& NQSignalData::sharedInstance()
{
    static NQSignalData* instance = new NQSignalData(); // never released
    std::lock_guard<std::recursive_mutex> lock(instance->m_mutex);
    instance->m_fields[TimeStampF] = DateTimeUtils::getCurrentTime();
    for (Field f : {LatitudeF, LongitudeF, SpeedF, AltitudeF, IsMasterF, NetModeF, RecTimeF})
        instance->m_fields[f] = QStringLiteral("");
    return *instance;
}

NQSignalData NQSignalData::snapshotWithId(int id)
{
    NQSignalData record;
    record.moveToPosition(0, QStringLiteral("where _id=?"), {id});
    return record;
}

std::unique_lock<std::recursive_mutex> NQSignalData::lock() const
{
    return std::unique_lock<std::recursive_mutex>(m_mutex);
}

QString NQSignalData::text(Field f) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_fields[f];
}

void NQSignalData::setText(Field f, const QString& v)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_fields[f] = v;
}

std::optional<QVariantMap> NQSignalData::signalDataDic() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_dic;
}

void NQSignalData::setSignalDataDic(const std::optional<QVariantMap>& dic)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_dic = dic;
}

std::optional<QVariantMap> NQSignalData::signalEVDODataDic() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_evdoDic;
}

void NQSignalData::setSignalEVDODataDic(const std::optional<QVariantMap>& dic)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_evdoDic = dic;
}

bool NQSignalData::isEVDO() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_isEVDO;
}

void NQSignalData::setIsEVDO(bool value)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_isEVDO = value;
}

void NQSignalData::setSignalData(const QVariant& value, int key)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_dic)
        return;
    QVariantMap copy = *m_dic;
    copy.insert(getKeyStringByKeyEnum(key), value.isValid() ? value : QVariant(QStringLiteral("")));
    m_dic = copy;
}

QVariant NQSignalData::getSignalEVDODataWithKey(int key) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_dic)
        return QStringLiteral("");
    return m_dic->value(getKeyStringByKeyEnum(key));
}

QString NQSignalData::currentWifiSSID()
{
    const std::optional<WifiNetwork> wifi = DeviceInfoProvider::sharedInstance().currentWifi();
    return wifi ? wifi->ssid : QString();
}

QString NQSignalData::currentWifiBSSID()
{
    const std::optional<WifiNetwork> wifi = DeviceInfoProvider::sharedInstance().currentWifi();
    return wifi ? wifi->bssid : QString();
}

QString NQSignalData::DataTOjsonString(const std::optional<QVariantMap>& dic)
{
    if (!dic)
        return QStringLiteral("");
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(*dic)).toJson(QJsonDocument::Indented));
}

void NQSignalData::commit()
{
    createTable();
    NQDbTableClass::commit();
}

void NQSignalData::createTableFields(QString& sql) const
{
    NQDbTableClass::createTableFields(sql);
    sql += QStringLiteral("timeStamp text, latitude text, longitude text, speed text, altitude, ISMASTER text, "
                          "NETMODE text,DICDATA text,PROV text,CITY text,STREET text,UMEM text,UCPU text,"
                          "UPOWER text,INNERIP text,OUTERIP text,WIFICHANNEL text,SSID text,BSSID text)");
}

void NQSignalData::appendFields(QStringList& fields) const
{
    NQDbTableClass::appendFields(fields);
    for (int i = 0; i < FieldCount; ++i) {
        if (!kColumns[i])
            continue;
        fields << QString::fromLatin1(kColumns[i]);
        if (i == NetModeF)
            fields << kDicColumn;
    }
}

void NQSignalData::appendValues(SqlValues& values) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    NQDbTableClass::appendValues(values);
    for (int i = 0; i < FieldCount; ++i) {
        if (!kColumns[i])
            continue;
        values << m_fields[i];
        if (i == NetModeF)
            values << DataTOjsonString(m_dic);
    }
}

void NQSignalData::setValues(const QVariantMap& row)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    NQDbTableClass::setValues(row);
    for (int i = 0; i < FieldCount; ++i)
        m_fields[i] = kColumns[i] ? textOf(row, QString::fromLatin1(kColumns[i])) : QString();
    if (row.contains(kDicColumn)) {
        const QString json = textOf(row, kDicColumn);
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &err);
        if (err.error == QJsonParseError::NoError && doc.isObject())
            m_dic = CellJson::toVariant(doc.object()).toMap();
        else
            m_dic.reset();
        m_isEVDO = Conversions::leadingInt(valueWithKey(NQSignalKey::IsEVDO).toString()) != 0;
    }
}
