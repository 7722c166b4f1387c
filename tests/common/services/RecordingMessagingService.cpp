#include "services/RecordingMessagingService.h"

#include "services/ServiceCallLog.h"

bool RecordingMessagingService::registerApp(const QString& appId)
{
    m_appId = appId;
    ServiceCallLog::shared().append(QStringLiteral("messaging.registerApp %1").arg(appId));
    return true;
}

bool RecordingMessagingService::handleOpenURL(const QUrl& url)
{
    m_handled.append(url);
    ServiceCallLog::shared().append(QStringLiteral("messaging.handleOpenURL %1").arg(url.toString()));
    return url.scheme() == m_appId;
}

void RecordingMessagingService::shareLink(const QString&, const QString&, const QUrl& url, const QImage&, QWidget*)
{
    m_sharedLinks.append(url);
    ServiceCallLog::shared().append(QStringLiteral("messaging.shareLink %1").arg(url.toString()));
}

void RecordingMessagingService::shareImage(const QImage&, QWidget*)
{
    ++m_sharedImages;
    ServiceCallLog::shared().append(QStringLiteral("messaging.shareImage"));
}

bool RecordingMessagingService::openURL(const QUrl& url)
{
    m_opened.append(url);
    ServiceCallLog::shared().append(QStringLiteral("messaging.openURL %1").arg(url.toString()));
    return true;
}
