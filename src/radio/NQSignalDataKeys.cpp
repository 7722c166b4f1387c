// Keyed reads of the signal data: the key texts, the generic lookup by the
// serving cell's technology and the derived values (technology name,
// network mode, generation, serving level, operator code, cell identities).
#include "radio/NQSignalData.h"

#include "core/Conversions.h"
#include "platform/net/system/NetworkManagerInfo.h"
#include "platform/telephony/CellMonitorKeys.h"
#include "platform/telephony/TelephonyNetworkInfo.h"
#include "radio/NQSignalKey.h"

#include <QMutex>

namespace {

const QString kIsEVDOText = QStringLiteral("kIsEVDO");

// Key texts of keys 0 to 53 ("" where a key has none).
const QString& keyText(int key)
{
    static const QString empty;
    static const QString texts[] = {
        CellKeys::RadioAccessTechnology, CellKeys::RatLTE, CellKeys::RatUMTS, CellKeys::RatUnknownTech1,
        CellKeys::RatGSM, CellKeys::RatCDMA1x, CellKeys::RatCDMAEVDO, CellKeys::RatTDSCDMA,
        CellKeys::BandInfo, CellKeys::Bandwidth, CellKeys::CellId, CellKeys::CellType, CellKeys::MCC,
        CellKeys::MNC, CellKeys::PID, CellKeys::RSRP, CellKeys::SNR, CellKeys::SectorLat,
        CellKeys::SectorLong, CellKeys::TAC, CellKeys::UARFCN, CellKeys::Ecio, CellKeys::LAC,
        CellKeys::RSCP, CellKeys::SCN, CellKeys::ARFCN, CellKeys::ECN0, CellKeys::RSSI,
        CellKeys::BandClass, CellKeys::BaseStationId, CellKeys::BaseStationLat, CellKeys::BaseStationLong,
        CellKeys::ChannelNumber, CellKeys::DayLightSaving, CellKeys::EcioFiltered, CellKeys::LtmOffset,
        CellKeys::NID, CellKeys::PNOffset, CellKeys::RxAGC, CellKeys::SID, CellKeys::ZoneId,
        CellKeys::SectorId, CellKeys::NgbrPn, CellKeys::RefEcio, CellKeys::RefPn,
        empty, empty, empty, empty, kIsEVDOText, empty, empty, CellKeys::RSRQ, empty};
    static_assert(sizeof(texts) / sizeof(texts[0]) == 54);
    if (key < 0 || key > 53)
        return empty;
    return texts[key];
}

std::function<bool()>& wifiProbe()
{
    static std::function<bool()> probe;
    return probe;
}

QMutex& wifiProbeMutex()
{
    static QMutex m;
    return m;
}

// The integer value of a dictionary entry or SIM code (0 when absent).
int intValue(const QVariant& v)
{
    return Conversions::toInt32(v);
}

// Operator code from a network code: 0 or 2 "1", 1 "2", 3 or 11 "3".
QString operatorCodeOf(int mnc)
{
    switch (mnc) {
    case 0:
    case 2: return QStringLiteral("1");
    case 1: return QStringLiteral("2");
    case 3:
    case 11: return QStringLiteral("3");
    default: return QString();
    }
}

bool isTd(const QString& t)
{
    return t == CellKeys::RatUnknownTech1 || t == CellKeys::RatTDSCDMA;
}

} // namespace

QString NQSignalData::getKeyStringByKeyEnum(int key)
{
    return keyText(key);
}

QString NQSignalData::getLteCellID(const QVariant& value)
{
    return QString::number(Conversions::toInt32(value) & 0xFF);
}

QString NQSignalData::getLteENBID(const QVariant& value)
{
    return QString::number((Conversions::toInt32(value) >> 8) & 0xFFFFF);
}

QString NQSignalData::getTdCellID(const QVariant& value)
{
    return QString::number(Conversions::toInt32(value) & 0xFFFF);
}

void NQSignalData::setWifiReachabilityProbe(std::function<bool()> probe)
{
    QMutexLocker lock(&wifiProbeMutex());
    wifiProbe() = std::move(probe);
}

bool NQSignalData::reachedOverWifi()
{
    std::function<bool()> probe;
    {
        QMutexLocker lock(&wifiProbeMutex());
        probe = wifiProbe();
    }
    if (probe)
        return probe();
    return NetworkManagerInfo::reachability() == NetworkReachability::ReachableViaWiFi;
}

QVariant NQSignalData::valueWithKey(int key) const
{
    return valueWithKey(m_dic ? &*m_dic : nullptr, m_isEVDO, key, platformFacts());
}

QVariant NQSignalData::getSignalDataWithKey(int key) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return valueWithKey(key);
}

QString NQSignalData::getSignalStringWithKey(int key) const
{
    const QVariant v = getSignalDataWithKey(key);
    if (!v.isValid())
        return QString();
    if (v.typeId() == QMetaType::Bool)
        return QString::number(v.toBool() ? 1 : 0);
    return v.toString();
}

namespace {

// The platform's state, asked at each read.
class PlatformFacts : public NQSignalData::Facts {
public:
    bool internetOverWifi() const override { return NQSignalData::reachedOverWifi(); }
    QString currentTechnology() const override
    {
        return TelephonyNetworkInfo::sharedInstance().currentRadioAccessTechnology();
    }
    QVariant simCountryCode() const override
    {
        const std::optional<CarrierInfo> c = TelephonyNetworkInfo::sharedInstance().subscriberCellularProvider();
        if (!c || c->mobileCountryCode.isNull())
            return {};
        return c->mobileCountryCode;
    }
    QVariant simNetworkCode() const override
    {
        const std::optional<CarrierInfo> c = TelephonyNetworkInfo::sharedInstance().subscriberCellularProvider();
        if (!c || c->mobileNetworkCode.isNull())
            return {};
        return c->mobileNetworkCode;
    }
    // The number the status bar would show; "0" without a signal reading.
    QString statusBarSignal() const override
    {
        return QString::number(TelephonyNetworkInfo::sharedInstance().signalStrengthRaw().value_or(0));
    }
};

int simMnc(const NQSignalData::Facts& f)
{
    return intValue(f.simNetworkCode());
}

QVariant genericLookup(const QVariantMap& d, int key)
{
    const QString t = d.value(CellKeys::RadioAccessTechnology).toString();
    const QString& text = keyText(key);
    if (t == CellKeys::RatLTE) {
        if (key == NQSignalKey::LteENBID)
            return NQSignalData::getLteENBID(d.value(CellKeys::CellId));
        if (key == NQSignalKey::LteCellIdentity)
            return d.value(CellKeys::CellId);
        if (key == NQSignalKey::CellId)
            return NQSignalData::getLteCellID(d.value(CellKeys::CellId));
        return d.value(text);
    }
    if (t == CellKeys::RatUMTS)
        return d.value(text);
    if (isTd(t)) {
        if (key == NQSignalKey::CellId)
            return NQSignalData::getTdCellID(d.value(CellKeys::CellId));
        return d.value(text);
    }
    if (t == CellKeys::RatGSM || t == CellKeys::RatCDMA1x || t == CellKeys::RatCDMAEVDO)
        return d.value(text);
    return QStringLiteral("");
}

QString technologyName(const QVariantMap* d, bool isEVDO, const NQSignalData::Facts& f)
{
    if (d) {
        const QString t = d->value(CellKeys::RadioAccessTechnology).toString();
        if (t == CellKeys::RatLTE) return QStringLiteral("LTE");
        if (isTd(t)) return QStringLiteral("TD-SCDMA");
        if (t == CellKeys::RatUMTS) return QStringLiteral("UMTS");
        if (t == CellKeys::RatGSM) return QStringLiteral("GSM");
        if (t == CellKeys::RatCDMA1x) return isEVDO ? QStringLiteral("EVDO") : QStringLiteral("CDMA-1X");
        if (t == CellKeys::RatCDMAEVDO) return QStringLiteral("CDMA EVDO");
    }
    const QString c = f.currentTechnology();
    if (c == RadioTech::LTE) return QStringLiteral("LTE");
    if (c == RadioTech::eHRPD) return d ? QStringLiteral("HRPD") : QStringLiteral("eHRPD");
    if (c == RadioTech::CDMAEVDORev0 || c == RadioTech::CDMAEVDORevA || c == RadioTech::CDMAEVDORevB)
        return QStringLiteral("EVDO");
    if (c == RadioTech::CDMA1x) return QStringLiteral("CDMA1x");
    if (c == RadioTech::HSUPA) return QStringLiteral("HSUPA");
    if (c == RadioTech::HSDPA) return QStringLiteral("HSDPA");
    if (c == RadioTech::WCDMA) return QStringLiteral("WCDMA");
    if (c == RadioTech::Edge) return QStringLiteral("Edge");
    if (c == RadioTech::GPRS) return QStringLiteral("GPRS");
    return QStringLiteral("Unknown");
}

QString networkMode(const QVariantMap* d, bool isEVDO, const NQSignalData::Facts& f)
{
    if (f.internetOverWifi())
        return QString::fromLatin1(NQNetworkMode::WiFi);
    if (d) {
        const QString t = d->value(CellKeys::RadioAccessTechnology).toString();
        if (t == CellKeys::RatLTE)
            return QString::fromLatin1(intValue(d->value(CellKeys::MNC)) == 11 ? NQNetworkMode::LTE11 : NQNetworkMode::LTE);
        if (isTd(t)) return QString::fromLatin1(NQNetworkMode::Other3G);
        if (t == CellKeys::RatUMTS) return QString::fromLatin1(NQNetworkMode::UMTS);
        if (t == CellKeys::RatGSM) return QString::fromLatin1(NQNetworkMode::GSM);
        if (t == CellKeys::RatCDMA1x) return QString::fromLatin1(isEVDO ? NQNetworkMode::EVDO : NQNetworkMode::CDMA1x);
        if (t == CellKeys::RatCDMAEVDO) return QString::fromLatin1(NQNetworkMode::EVDO);
    }
    const QString c = f.currentTechnology();
    if (c == RadioTech::LTE)
        return QString::fromLatin1(simMnc(f) == 11 ? NQNetworkMode::LTE11 : NQNetworkMode::LTE);
    if (c == RadioTech::CDMAEVDORev0 || c == RadioTech::CDMAEVDORevA || c == RadioTech::CDMAEVDORevB)
        return QString::fromLatin1(NQNetworkMode::EVDO);
    if (c == RadioTech::CDMA1x) return QString::fromLatin1(NQNetworkMode::CDMA1x);
    if (c == RadioTech::WCDMA) return QString::fromLatin1(NQNetworkMode::Other3G);
    if (c == RadioTech::Edge) return QString::fromLatin1(NQNetworkMode::GSM);
    if (c == RadioTech::eHRPD) return QString::fromLatin1(NQNetworkMode::EVDO);
    switch (simMnc(f)) {
    case 11:
    case 3: return QString::fromLatin1(NQNetworkMode::EVDO);
    case 0:
    case 2: return QString::fromLatin1(NQNetworkMode::GSM);
    default: return QString::fromLatin1(NQNetworkMode::Other3G);
    }
}

QString generation(const QVariantMap* d, bool isEVDO, const NQSignalData::Facts& f)
{
    if (d) {
        const QString t = d->value(CellKeys::RadioAccessTechnology).toString();
        if (t == CellKeys::RatLTE) return QStringLiteral("4G");
        if (isTd(t) || t == CellKeys::RatUMTS) return QStringLiteral("3G");
        if (t == CellKeys::RatGSM) return QStringLiteral("2G");
        if (t == CellKeys::RatCDMA1x) return isEVDO ? QStringLiteral("3G") : QStringLiteral("2G");
        if (t == CellKeys::RatCDMAEVDO) return QStringLiteral("3G");
    }
    const QString c = f.currentTechnology();
    if (c == RadioTech::LTE) return QStringLiteral("4G");
    if (c == RadioTech::CDMA1x) return QStringLiteral("2G");
    if (c == RadioTech::CDMAEVDORev0 || c == RadioTech::CDMAEVDORevA || c == RadioTech::CDMAEVDORevB
        || c == RadioTech::eHRPD)
        return QStringLiteral("3G");
    return QStringLiteral("2G");
}

} // namespace

const NQSignalData::Facts& NQSignalData::platformFacts()
{
    static const PlatformFacts facts;
    return facts;
}

QVariant NQSignalData::valueWithKey(const QVariantMap* dic, bool isEVDO, int key, const Facts& facts)
{
    if (!dic) {
        switch (key) {
        case NQSignalKey::MCC: return facts.simCountryCode();
        case NQSignalKey::MNC: return facts.simNetworkCode();
        case NQSignalKey::RSRP:
        case NQSignalKey::RSCP:
        case NQSignalKey::ServingSignal: return facts.statusBarSignal();
        case NQSignalKey::TechnologyName: return technologyName(nullptr, isEVDO, facts);
        case NQSignalKey::NetworkMode: return networkMode(nullptr, isEVDO, facts);
        case NQSignalKey::Generation: return generation(nullptr, isEVDO, facts);
        case NQSignalKey::OperatorCode: {
            const QString code = operatorCodeOf(simMnc(facts));
            return code.isNull() ? QStringLiteral("") : code;
        }
        default: return QStringLiteral("");
        }
    }
    const QVariantMap& d = *dic;
    switch (key) {
    case NQSignalKey::MCC:
        return d.contains(CellKeys::MCC) ? genericLookup(d, key) : facts.simCountryCode();
    case NQSignalKey::MNC:
        return d.contains(CellKeys::MNC) ? genericLookup(d, key) : facts.simNetworkCode();
    case NQSignalKey::TechnologyName: return technologyName(dic, isEVDO, facts);
    case NQSignalKey::NetworkMode: return networkMode(dic, isEVDO, facts);
    case NQSignalKey::Generation: return generation(dic, isEVDO, facts);
    case NQSignalKey::ServingSignal:
        if (genericLookup(d, NQSignalKey::CellRadioAccessTechnology).toString() == CellKeys::RatLTE)
            return genericLookup(d, NQSignalKey::RSRP);
        return genericLookup(d, NQSignalKey::RSCP);
    case NQSignalKey::OperatorCode: {
        const int mnc = d.contains(CellKeys::MNC) ? intValue(d.value(CellKeys::MNC)) : simMnc(facts);
        const QString code = operatorCodeOf(mnc);
        if (!code.isNull())
            return code;
        return genericLookup(d, key);
    }
    default:
        return genericLookup(d, key);
    }
}
