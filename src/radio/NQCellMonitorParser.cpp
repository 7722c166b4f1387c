#include "radio/NQCellMonitorParser.h"

#include "core/DefaultsKeys.h"
#include "platform/device/DeviceInfoProvider.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/telephony/CellMonitorKeys.h"
#include "platform/telephony/TelephonyNetworkInfo.h"
#include "radio/ExternalIPLookup.h"
#include "radio/NQPositionTracker.h"
#include "radio/NQSignalKey.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace {

const QStringList& servingTechnologies()
{
    static const QStringList t{CellKeys::RatCDMA1x, CellKeys::RatGSM, CellKeys::RatLTE,
                               CellKeys::RatUMTS, CellKeys::RatUnknownTech1, CellKeys::RatTDSCDMA};
    return t;
}

// Neighbour entries in the order they are looked for, with their short keys.
const QList<QPair<QString, QString>>& neighbourKeys()
{
    static const QList<QPair<QString, QString>> keys{
        {CellKeys::RSCP, QStringLiteral("RSCP")},     {CellKeys::RSSI, QStringLiteral("RSSI")},
        {CellKeys::UARFCN, QStringLiteral("UARFCN")}, {CellKeys::ARFCN, QStringLiteral("ARFCN")},
        {CellKeys::ECN0, QStringLiteral("ECN0")},     {CellKeys::SCN, QStringLiteral("SCN")},
        {CellKeys::RSRQ, QStringLiteral("RSRQ")},     {CellKeys::PCI, QStringLiteral("PCI")},
        {CellKeys::RSRP, QStringLiteral("RSRP")},     {CellKeys::Ecio, QStringLiteral("Ecio")},
        {CellKeys::NgbrPn, QStringLiteral("NgbrPn")}, {CellKeys::RefEcio, QStringLiteral("RefEcio")},
        {CellKeys::RefPn, QStringLiteral("RefPn")}};
    return keys;
}

QString fixText(double v)
{
    return QString::asprintf("%.5f", v);
}

QVariant codeOrNothing(const QString& code)
{
    return code.isNull() ? QVariant() : QVariant(code);
}

} // namespace

NQCellMonitorParser& NQCellMonitorParser::sharedInstance()
{
    static NQCellMonitorParser* instance = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        auto create = [] {
            instance = new NQCellMonitorParser(std::make_unique<NQCellMonitor>());
            auto tracker = std::make_unique<NQPositionTracker>();
            tracker->start();
            instance->setPositionProvider(std::move(tracker));
            // The process ends after the application object: stop the feed's
            // and the lookup's workers while Qt is still there.
            qAddPostRoutine([] { instance->shutdown(); });
        };
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread())
            create();
        else
            QMetaObject::invokeMethod(app, create, Qt::BlockingQueuedConnection);
    });
    return *instance; // never released
}

NQCellMonitorParser::NQCellMonitorParser(std::unique_ptr<NQCellMonitor> monitor, QObject* parent)
    : QObject(parent), m_cellMonitor(std::move(monitor))
{
    // The feed's notifications, from any sender; observers end with this object.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, NQCellMonitor::CellInfoNotification,
                       [this](const Notification& n) { cellInfoCallBack(n.object.toList()); });
    center.addObserver(this, NQCellMonitor::SignalLengthNotification,
                       [this](const Notification& n) { cellInfoSignalLengthCallBack(n.object.toString()); });
    m_externalIPTimer = new QTimer(this);
    m_externalIPTimer->setTimerType(Qt::PreciseTimer);
    m_externalIPTimer->setInterval(ExternalIPIntervalMs);
    connect(m_externalIPTimer, &QTimer::timeout, this, &NQCellMonitorParser::prossessExternalIP);
    m_externalIPTimer->start();
    m_carrierName = QStringLiteral("");
    m_signalLength = QStringLiteral("");
    m_outerIP = externalIP();
}

NQCellMonitorParser::~NQCellMonitorParser()
{
    shutdown();
}

void NQCellMonitorParser::shutdown()
{
    m_externalIPTimer->stop();
    m_cancelLookup = true;
    waitForExternalIPLookup();
    std::unique_ptr<NQCellMonitor> monitor;
    std::unique_ptr<NQPositionProvider> position;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        monitor = std::move(m_cellMonitor);
        position = std::move(m_position);
    }
    monitor.reset();
    position.reset();
}

// ---- accessors -------------------------------------------------------------

NQCellMonitor* NQCellMonitorParser::cellMonitor() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_cellMonitor.get();
}

std::optional<QVariantList> NQCellMonitorParser::cellArray() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_cellArray;
}

QString NQCellMonitorParser::signalLength() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_signalLength;
}

QString NQCellMonitorParser::carrierName() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_carrierName;
}

QVariantList NQCellMonitorParser::neighborArray() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_neighborArray;
}

NQPositionSnapshot NQCellMonitorParser::positionValues() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_position ? m_position->positionSnapshot() : NQPositionSnapshot();
}

std::optional<double> NQCellMonitorParser::latitude() const
{
    const NQPositionSnapshot p = positionValues();
    return p.hasFix ? std::optional<double>(p.latitude) : std::nullopt;
}

std::optional<double> NQCellMonitorParser::longitude() const
{
    const NQPositionSnapshot p = positionValues();
    return p.hasFix ? std::optional<double>(p.longitude) : std::nullopt;
}

double NQCellMonitorParser::speed() const { return positionValues().speed; }
double NQCellMonitorParser::altitude() const { return positionValues().altitude; }
double NQCellMonitorParser::horizontalAccuracy() const { return positionValues().horizontalAccuracy; }
QString NQCellMonitorParser::PROV() const { return positionValues().PROV; }
QString NQCellMonitorParser::CITY() const { return positionValues().CITY; }
QString NQCellMonitorParser::STREET() const { return positionValues().STREET; }

QString NQCellMonitorParser::OUTERIP() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_outerIP;
}

void NQCellMonitorParser::setCellArray(const std::optional<QVariantList>& cells)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_cellArray = cells;
}

void NQCellMonitorParser::setSignalLength(const QString& text)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_signalLength = text;
}

void NQCellMonitorParser::setCarrierName(const QString& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_carrierName = name;
}

void NQCellMonitorParser::setOUTERIP(const QString& address)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_outerIP = address;
}

void NQCellMonitorParser::setPositionProvider(std::unique_ptr<NQPositionProvider> provider)
{
    std::unique_ptr<NQPositionProvider> old;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    old = std::move(m_position);
    m_position = std::move(provider);
}

NQPositionProvider* NQCellMonitorParser::positionProvider() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_position.get();
}

void NQCellMonitorParser::cellInfoCallBack(const QVariantList& cells)
{
    setCellArray(cells);
}

void NQCellMonitorParser::cellInfoSignalLengthCallBack(const QString& rawSignal)
{
    setSignalLength(rawSignal);
}

// ---- parse and snapshots ---------------------------------------------------

NQCellMonitorParser::Inputs NQCellMonitorParser::gatherInputs() const
{
    Inputs in;
    // Asked before any lock is taken: the Wi-Fi answer may cross the bus.
    in.bssid = NQSignalData::currentWifiBSSID();
    in.ssid = NQSignalData::currentWifiSSID();
    in.carrier = TelephonyNetworkInfo::sharedInstance().subscriberCellularProvider();
    in.radioAccessTechnology = TelephonyNetworkInfo::sharedInstance().currentRadioAccessTechnology();
    in.position = positionValues();
    return in;
}

void NQCellMonitorParser::parse()
{
    const Inputs in = gatherInputs();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    parseLocked(in);
}

void NQCellMonitorParser::parseLocked(const Inputs& in)
{
    m_neighborArray = QVariantList();
    NQSignalData& data = NQSignalData::sharedInstance();
    auto dataLock = data.lock();
    data.setIsEVDO(false);
    data.setPROV(in.position.PROV);
    data.setCITY(in.position.CITY);
    data.setBSSID(in.bssid);
    data.setSSID(in.ssid);

    bool servingCell = false;
    if (m_cellArray) {
        for (const QVariant& entry : *m_cellArray) {
            const QVariantMap cell = entry.toMap();
            const QString type = cell.value(CellKeys::CellType).toString();
            if (type == CellKeys::CellTypeServing) {
                m_carrierName = in.carrier ? in.carrier->carrierName : QString();
                const QString tech = cell.value(CellKeys::RadioAccessTechnology).toString();
                if (servingTechnologies().contains(tech)) {
                    servingCell = true;
                    data.setSignalDataDic(cell);
                    data.setSignalData(in.carrier ? codeOrNothing(in.carrier->mobileCountryCode) : QVariant(),
                                       NQSignalKey::MCC);
                    data.setSignalData(in.carrier ? codeOrNothing(in.carrier->mobileNetworkCode) : QVariant(),
                                       NQSignalKey::MNC);
                    if (!data.getSignalDataWithKey(NQSignalKey::RSCP).isValid() && !m_signalLength.isEmpty())
                        data.setSignalData(m_signalLength, NQSignalKey::RSCP);
                }
                if (tech == CellKeys::RatCDMAEVDO) {
                    servingCell = true;
                    data.setIsEVDO(true);
                    data.setSignalEVDODataDic(cell);
                }
            } else if (type == CellKeys::CellTypeNeighbor) {
                QVariantMap neighbour;
                for (const auto& [longKey, shortKey] : neighbourKeys())
                    if (cell.contains(longKey))
                        neighbour.insert(shortKey, cell.value(longKey));
                m_neighborArray.append(neighbour);
            }
        }
    }
    // An update without a serving cell normally keeps the last known one
    // (a passing gap in the measurements). When the service is gone
    // altogether (the update has no cell at all, or the bearer has no radio
    // technology any more) that cell is gone too: the live data, and every
    // snapshot taken from them, read as no service until a serving cell
    // comes back.
    if (m_cellArray && !servingCell && (m_cellArray->isEmpty() || in.radioAccessTechnology.isEmpty())) {
        data.setSignalDataDic(std::nullopt);
        data.setSignalEVDODataDic(std::nullopt);
    }
    data.setSignalData(data.isEVDO() ? QStringLiteral("1") : QStringLiteral("0"), NQSignalKey::IsEVDO);
}

NQSignalData NQCellMonitorParser::getSingnalData()
{
    // The slow parts (bus, /proc) before any lock.
    const DeviceSnapshot device = DeviceInfoProvider::sharedInstance().snapshot();
    const Inputs in = gatherInputs();

    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    parseLocked(in);
    NQSignalData& data = NQSignalData::sharedInstance();
    auto dataLock = data.lock();
    data.setLatitude(fixText(in.position.hasFix ? in.position.latitude : 0.0));
    data.setLongitude(fixText(in.position.hasFix ? in.position.longitude : 0.0));
    data.setSpeed(fixText(in.position.speed));
    data.setAltitude(fixText(in.position.altitude));
    data.setISMASTER(QStringLiteral("1"));
    data.setNETMODE(QStringLiteral(""));
    data.setPROV(in.position.PROV);
    data.setCITY(in.position.CITY);
    data.setSTREET(in.position.STREET);
    if (device.memory && device.memory->totalBytes > 0)
        data.setUMEM(percentText(float(device.memory->usedBytes) * 100.0f / float(device.memory->totalBytes)));
    else
        data.setUMEM(QStringLiteral(""));
    data.setUCPU(percentText(float(device.cpuUsage) * 100.0f));
    data.setUPOWER(device.batteryLevel ? percentText(float(*device.batteryLevel)) : QStringLiteral(""));
    data.setINNERIP(device.currentIPAddress);
    data.setOUTERIP(m_outerIP);
    data.setWIFICHANNEL(QStringLiteral(""));
    data.set_id(0);
    data.setRECTIME(data.timeStamp());
    data.commit();
    return data;
}

QString NQCellMonitorParser::percentText(float value)
{
    if (value > 100.0f)
        value = 95.0f;
    return QString::asprintf("%.0f%%", double(value));
}

// ---- external address -------------------------------------------------------

QString NQCellMonitorParser::externalIP()
{
    const QString stored = UserDefaults::standard().stringForKey(DefaultsKeys::ExternalIP);
    return stored.isNull() ? QStringLiteral("") : stored;
}

void NQCellMonitorParser::setExternalIP(const QString& address)
{
    UserDefaults::standard().setString(address, DefaultsKeys::ExternalIP);
    UserDefaults::standard().synchronize();
}

void NQCellMonitorParser::setExternalIPServiceUrl(const QUrl& url)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_externalIPUrl = url;
}

void NQCellMonitorParser::setExternalIPInterval(int ms)
{
    m_externalIPTimer->setInterval(qMax(1, ms));
}

void NQCellMonitorParser::prossessExternalIP()
{
    std::lock_guard<std::mutex> lock(m_lookupMutex);
    if (m_lookupRunning)
        return; // the last lookup is still waiting for its answer
    if (m_lookupThread.joinable())
        m_lookupThread.join(); // finished: collect it
    if (m_cancelLookup)
        return;
    m_lookupRunning = true;
    m_lookupThread = std::thread([this] {
        getExternalIP();
        m_lookupRunning = false;
    });
}

void NQCellMonitorParser::waitForExternalIPLookup()
{
    std::lock_guard<std::mutex> lock(m_lookupMutex);
    if (m_lookupThread.joinable())
        m_lookupThread.join();
}

void NQCellMonitorParser::getExternalIP()
{
    QUrl url;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        url = m_externalIPUrl;
    }
    if (url.isEmpty())
        url = ExternalIPLookup::serviceUrl();
    const std::optional<QByteArray> body = ExternalIPLookup::fetch(url, ExternalIPTimeoutMs, &m_cancelLookup);
    if (!body)
        return; // no answer: nothing changes
    const std::optional<QString> address = ExternalIPLookup::addressIn(*body);
    setOUTERIP(address ? *address : QString());
    if (address)
        setExternalIP(*address);
}
