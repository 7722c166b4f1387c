#include "services/RecordingAnalyticsService.h"

#include "services/ServiceCallLog.h"
#include "platform/foundation/NotificationCenter.h"

void RecordingAnalyticsService::setCrashReportEnabled(bool enabled)
{
    ServiceCallLog::shared().append(QStringLiteral("analytics.setCrashReportEnabled %1").arg(enabled ? "true" : "false"));
}

void RecordingAnalyticsService::startWithAppkey(const QString& appKey, int reportPolicy, const QString& channelId)
{
    m_appKey = appKey;
    ServiceCallLog::shared().append(
        QStringLiteral("analytics.start %1 %2 %3").arg(appKey).arg(reportPolicy).arg(channelId.isNull() ? "-" : channelId));
}

void RecordingAnalyticsService::updateOnlineConfig()
{
    ++m_updates;
    ServiceCallLog::shared().append(QStringLiteral("analytics.updateOnlineConfig"));
}

void RecordingAnalyticsService::deliverOnlineConfig(const QVariantMap& parameters)
{
    m_config = parameters;
    NotificationCenter::defaultCenter().postNotification(OnlineConfigDidFinishedNotification, QVariant(), parameters);
}
