#include "services/RecordingFeedbackService.h"

#include "services/ServiceCallLog.h"

#include <QTimer>

void RecordingFeedbackService::setAppkey(const QString& appKey)
{
    m_appKey = appKey;
    ServiceCallLog::shared().append(QStringLiteral("feedback.setAppkey %1").arg(appKey));
}

void RecordingFeedbackService::setUserInfo(const QVariantMap& userInfo)
{
    m_userInfo = userInfo;
    ServiceCallLog::shared().append(QStringLiteral("feedback.setUserInfo"));
}

void RecordingFeedbackService::post(const QVariantMap& content, Completion completion)
{
    m_posts.append(content);
    ServiceCallLog::shared().append(QStringLiteral("feedback.post %1").arg(content.value("type").toString()));
    const bool delivered = m_delivers;
    QTimer::singleShot(0, this, [this, delivered, completion = std::move(completion)] {
        ++m_completed;
        if (completion)
            completion(delivered, delivered ? QString() : QStringLiteral("not delivered"));
    });
}
