#include "services/RecordingMapService.h"

#include "services/ServiceCallLog.h"

bool RecordingMapService::start(const QString& key, MapServiceDelegate* generalDelegate)
{
    m_key = key;
    m_delegate = generalDelegate;
    m_started = true;
    ServiceCallLog::shared().append(QStringLiteral("map.start %1").arg(key));
    return true;
}
