// A fake analytics service for tests: records each call in the shared
// service log ("analytics.start <key> <policy> <channel>", ...) and delivers
// online parameters only when the test says so.
#pragma once

#include "platform/services/AnalyticsService.h"

class RecordingAnalyticsService : public AnalyticsService {
public:
    void setCrashReportEnabled(bool enabled) override;
    void startWithAppkey(const QString& appKey, int reportPolicy, const QString& channelId) override;
    void updateOnlineConfig() override;
    QVariantMap onlineConfig() const override { return m_config; }

    // Posts the notification with these parameters, as a reply would.
    void deliverOnlineConfig(const QVariantMap& parameters);
    int updateRequests() const { return m_updates; }
    QString appKey() const { return m_appKey; }

private:
    QVariantMap m_config;
    QString m_appKey;
    int m_updates = 0;
};
