// Shared by the uploader and query tests against the stand-in: a stand-in
// started in process for each test with the application pointed at it, a
// fresh database, a stand-in radio port, and a listener that records the
// uploader's events.
#pragma once

#include "WaitFor.h"
#include "FreshDatabase.h"
#include "TestSupport.h"

#include "core/DefaultsKeys.h"
#include "core/NQCompression.h"
#include "platform/foundation/UserDefaults.h"
#include "reports/LogUploaderDelegate.h"
#include "reports/NQRadioPort.h"
#include "reports/NQSilenceLogUploader.h"

#include "ServerStore.h"
#include "InProcessStandIn.h"
#include "StandInServer.h"

#include <QMutex>
#include <atomic>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace uploadtest {

// Records the events in order; after a success it marks what was sent, as
// the plan runners do.
class RecordingListener : public LogUploaderDelegate {
public:
    void onLogUploadStart() override { add(QStringLiteral("start")); }
    void onLogUploadSuccess() override
    {
        if (markOnSuccess)
            marked = NQSilenceLogUploader::sharedInstance().setReportUploadFla();
        add(QStringLiteral("success"));
    }
    void onLogUploadFailed() override { add(QStringLiteral("failed")); }
    void onLogUploadTimeout() override { add(QStringLiteral("timeout")); }
    void onLogUploadFinished(const QVariantMap& counts) override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_counts = counts;
        }
        add(QStringLiteral("finished"));
    }

    QStringList events() const
    {
        QMutexLocker lock(&m_mutex);
        return m_events;
    }
    QVariantMap counts() const
    {
        QMutexLocker lock(&m_mutex);
        return m_counts;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_events.clear();
        m_counts.clear();
    }
    // Waits (bounded) until the run ended: success, failed or finished.
    bool waitForEnd(int boundMs = 30000) const
    {
        return plenvix::test::waitFor(
            [this] {
                const QStringList e = events();
                return e.contains(QStringLiteral("success")) || e.contains(QStringLiteral("failed"))
                       || e.contains(QStringLiteral("finished"));
            },
            boundMs);
    }

    bool markOnSuccess = true;
    std::atomic<int> marked{-1};

private:
    void add(const QString& e)
    {
        QMutexLocker lock(&m_mutex);
        m_events << e;
    }
    mutable QMutex m_mutex;
    QStringList m_events;
    QVariantMap m_counts;
};

class StandInTest : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        dataDir = plenvix::test::nextStandInDataDir();
        ASSERT_NO_FATAL_FAILURE(plenvix::test::startStandInServer(server, dataDir));
        UserDefaults::standard().setString(QString::fromStdString(server->busiMsgUrl()), DefaultsKeys::ServerAddress);
        // The home location counts as sent unless a test says otherwise.
        UserDefaults::standard().setBool(true, DefaultsKeys::PhoneLocationUpload);
        radio = std::make_shared<NQDefaultRadioPort>();
        NQRadioPort::install(radio);

        NQSilenceLogUploader& u = uploader();
        ASSERT_TRUE(u.waitForIdle(30000));
        u.setReportUploadFla(); // nothing left over from another test
        u.setIsRegist(false);
        u.setIsUploading(false);
        listener = std::make_shared<RecordingListener>();
        u.setDelegate(listener);
    }
    void TearDown() override
    {
        NQSilenceLogUploader& u = uploader();
        EXPECT_TRUE(u.waitForIdle(30000));
        u.setReportUploadFla();
        u.setRecordFileBounds(0, 0);
        u.setPostDeadlineBaseMs(0);
        u.setDelegate(nullptr);
        u.setIsRegist(false);
        server->stop();
        NQRadioPort::install(nullptr);
        UserDefaults::standard().removeObject(DefaultsKeys::ServerAddress);
        UserDefaults::standard().removeObject(DefaultsKeys::PhoneLocationUpload);
        FreshDatabase::TearDown();
    }

    static NQSilenceLogUploader& uploader() { return NQSilenceLogUploader::sharedInstance(); }

    std::vector<plenvix::server::RecordedRequest> uploads() const { return server->requestsOfKind("LogUploadRequest"); }

    std::unique_ptr<plenvix::server::StandInServer> server;
    std::shared_ptr<NQDefaultRadioPort> radio;
    std::shared_ptr<RecordingListener> listener;
    QString dataDir;
};

// A reply that the uploader takes as delivered, and one it does not.
inline plenvix::server::ScriptedReply replyOf(const std::string& body, int times = 1)
{
    plenvix::server::ScriptedReply r;
    r.body = body;
    r.times = times;
    return r;
}

// A rule that lets the stand-in answer as it does, after a delay.
inline plenvix::server::ScriptedReply answeredAfter(int delayMs, int times = 1)
{
    plenvix::server::ScriptedReply r;
    r.delayMs = delayMs;
    r.times = times;
    return r;
}

} // namespace uploadtest
