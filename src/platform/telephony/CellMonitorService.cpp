#include "platform/telephony/CellMonitorService.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/telephony/ModemManagerSource.h"
#include "platform/telephony/RecordedFeedSource.h"
#include "platform/telephony/TelephonyNetworkInfo.h"

CellMonitorService::CellMonitorService()
    : CellMonitorService(createConfiguredSource())
{
}

CellMonitorService::CellMonitorService(std::unique_ptr<CellFeedSource> source, QObject* parent)
    : QObject(parent), m_source(std::move(source))
{
    if (m_source)
        connect(m_source.get(), &CellFeedSource::reading, this, &CellMonitorService::onReading);
}

CellMonitorService::~CellMonitorService()
{
    stop();
}

std::unique_ptr<CellFeedSource> CellMonitorService::createConfiguredSource()
{
    QString feed = qEnvironmentVariable(FeedEnvironmentVariable.toLatin1().constData());
    if (feed.isEmpty())
        feed = UserDefaults::standard().stringForKey(FeedSettingKey);
    if (!feed.isEmpty())
        return std::make_unique<RecordedFeedSource>(feed);
    return std::make_unique<ModemManagerSource>();
}

void CellMonitorService::start()
{
    if (m_started || !m_source)
        return;
    m_started = true;
    m_source->start();
}

void CellMonitorService::stop()
{
    if (!m_started || !m_source)
        return;
    m_started = false;
    m_source->stop();
}

std::optional<QVariantList> CellMonitorService::copyCellInfo() const
{
    return m_cells;
}

int CellMonitorService::signalStrength() const
{
    return m_signal;
}

QString CellMonitorService::sourceName() const
{
    return m_source ? m_source->name() : QString();
}

CellFeedSource::CellAccess CellMonitorService::cellAccess() const
{
    return m_source ? m_source->cellAccess() : CellFeedSource::CellAccess::NoModem;
}

void CellMonitorService::onReading(const CellReading& reading)
{
    TelephonyNetworkInfo& info = TelephonyNetworkInfo::sharedInstance();
    info.setCarrier(reading.carrier);
    info.setCurrentRadioAccessTechnology(reading.radioAccessTechnology);
    if (reading.hasCells) {
        info.setSignalStrengthRaw(reading.rawSignal);
        m_cells = reading.cells;
        m_signal = reading.rawSignal;
    } else {
        info.setSignalStrengthRaw(std::nullopt);
        m_cells.reset();
    }
    emit cellMonitorUpdate();
}
