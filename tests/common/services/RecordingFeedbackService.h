// A fake feedback service for tests: records each call in the shared
// service log, keeps every post, and completes each post from the event
// loop as delivered or not, as the test chose.
#pragma once

#include "platform/services/FeedbackService.h"

#include <QList>
#include <QObject>

class RecordingFeedbackService : public QObject, public FeedbackService {
    Q_OBJECT
public:
    void setAppkey(const QString& appKey) override;
    void setUserInfo(const QVariantMap& userInfo) override;
    void post(const QVariantMap& content, Completion completion) override;

    void setDelivers(bool delivers) { m_delivers = delivers; }
    QList<QVariantMap> posts() const { return m_posts; }
    QVariantMap userInfo() const { return m_userInfo; }
    QString appKey() const { return m_appKey; }
    int completed() const { return m_completed; }

private:
    QList<QVariantMap> m_posts;
    QVariantMap m_userInfo;
    QString m_appKey;
    bool m_delivers = true;
    int m_completed = 0;
};
