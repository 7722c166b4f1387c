// A fake messaging service for tests: records each call in the shared
// service log and keeps the URLs it was asked to open and the shares.
#pragma once

#include "platform/services/MessagingService.h"

#include <QList>

class RecordingMessagingService : public MessagingService {
public:
    bool registerApp(const QString& appId) override;
    bool handleOpenURL(const QUrl& url) override;
    QList<std::shared_ptr<ShareActivity>> shareActivities() override { return {}; }
    void shareLink(const QString& title, const QString& description, const QUrl& url, const QImage& thumbnail,
                   QWidget* view = nullptr) override;
    void shareImage(const QImage& image, QWidget* view = nullptr) override;
    bool openURL(const QUrl& url) override;

    QString appId() const { return m_appId; }
    QList<QUrl> openedURLs() const { return m_opened; }
    QList<QUrl> handledURLs() const { return m_handled; }
    QList<QUrl> sharedLinks() const { return m_sharedLinks; }
    int sharedImages() const { return m_sharedImages; }

private:
    QString m_appId;
    QList<QUrl> m_opened;
    QList<QUrl> m_handled;
    QList<QUrl> m_sharedLinks;
    int m_sharedImages = 0;
};
