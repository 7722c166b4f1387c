/*
 * Starts report uploads for a screen and shows their progress and result. The shared uploader
 * reports to a relay instead of the screen, and the relay brings each event to the main thread.
 * While m_uploadPending is set and the uploader still has this relay as its delegate, a further
 * start is ignored. Success, failure and timeout clear the flag.
 */
#include "ui/reports/NQLogUploadViewController.h"

#include "platform/foundation/MainThread.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ProgressHUD.h"
#include "reports/NQSilenceLogUploader.h"

NQLogUploadViewController::NQLogUploadViewController() = default;

NQLogUploadViewController::~NQLogUploadViewController() = default;

void NQLogUploadViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // The overlay needs the loaded view, so m_hud is unset until now and the reactions below test
    // it.
    m_hud = new ProgressHUD(view());
}

std::shared_ptr<LogUploaderDelegate> NQLogUploadViewController::uploadListener()
{
    // Created once and kept, because ownUploadUnreported recognises this screen's upload by
    // comparing this very pointer.
    if (!m_relay)
        m_relay = std::make_shared<NQLogUploadRelay>(this);
    return m_relay;
}

bool NQLogUploadViewController::ownUploadUnreported()
{
    // Another screen that took the uploader since hears the end instead.
    return m_uploadPending && NQSilenceLogUploader::sharedInstance().delegate() == m_relay;
}

void NQLogUploadViewController::startUploader()
{
    // Set before start(): its start event arrives at once.
    m_uploadPending = true;
    if (!NQSilenceLogUploader::sharedInstance().start())
        m_uploadPending = false;
}

void NQLogUploadViewController::ReportUploadThreadFunc()
{
    // A second request during the screen's own upload is dropped without an alert.
    if (ownUploadUnreported())
        return;
    NQSilenceLogUploader& uploader = NQSilenceLogUploader::sharedInstance();
    uploader.setDelegate(uploadListener());
    if (uploader.hasUnUploadReport()) {
        startUploader();
        return;
    }
    auto* alert = new AlertView(QStringLiteral("没有需要上传的测试报告"), QString(), nullptr, QStringLiteral("确定"));
    alert->show();
}

void NQLogUploadViewController::RegistThreadFunc()
{
    // Differs from ReportUploadThreadFunc in that it starts without asking for unsent reports.
    if (ownUploadUnreported())
        return;
    NQSilenceLogUploader& uploader = NQSilenceLogUploader::sharedInstance();
    uploader.setIsRegist(true);
    uploader.setDelegate(uploadListener());
    startUploader();
}

int NQLogUploadViewController::setReportUploadFlag()
{
    // Only what the uploader delivered is marked: rows stored while the
    // upload ran, or left out of its files, stay pending for the next one.
    return NQSilenceLogUploader::sharedInstance().setReportUploadFla();
}

void NQLogUploadViewController::onLogUploadStart()
{
    if (m_hud)
        m_hud->show(true);
}

void NQLogUploadViewController::onLogUploadSuccess()
{
    if (m_hud)
        m_hud->hide(true);
    auto* alert = new AlertView(QString(), QStringLiteral("报告上传成功"), nullptr, QStringLiteral("确定"));
    alert->show();
    // Marked only on success, so after a failure or timeout the reports remain to be sent again.
    setReportUploadFlag();
}

void NQLogUploadViewController::onLogUploadFailed()
{
    if (m_hud)
        m_hud->hide(true);
    auto* alert = new AlertView(QString(), QStringLiteral("报告上传失败"), nullptr, QStringLiteral("确定"));
    alert->show();
}

void NQLogUploadViewController::onLogUploadTimeout()
{
    // A timeout just removes the overlay; unlike a failure it raises no alert.
    if (m_hud)
        m_hud->hide(true);
}

void NQLogUploadViewController::onLogUploadFinished(const QVariantMap&) {}

NQLogUploadRelay::NQLogUploadRelay(NQLogUploadViewController* screen)
    : m_screen(screen)
{
}

// Runs the reaction at once on the main thread and posts it there from any other. The screen is
// tested when the reaction runs, so an event that arrives after its destruction is dropped.
void NQLogUploadRelay::forward(std::function<void(NQLogUploadViewController*)> reaction)
{
    const QPointer<NQLogUploadViewController> screen = m_screen;
    auto run = [screen, reaction = std::move(reaction)] {
        if (screen)
            reaction(screen.data());
    };
    if (MainThread::isMainThread())
        run();
    else
        MainThread::post(std::move(run));
}

void NQLogUploadRelay::onLogUploadStart()
{
    forward([](NQLogUploadViewController* s) { s->onLogUploadStart(); });
}

void NQLogUploadRelay::onLogUploadSuccess()
{
    forward([](NQLogUploadViewController* s) {
        // Cleared before the reaction, so that the reaction may already start another upload.
        s->m_uploadPending = false;
        s->onLogUploadSuccess();
    });
}

void NQLogUploadRelay::onLogUploadFailed()
{
    forward([](NQLogUploadViewController* s) {
        s->m_uploadPending = false;
        s->onLogUploadFailed();
    });
}

void NQLogUploadRelay::onLogUploadTimeout()
{
    forward([](NQLogUploadViewController* s) {
        s->m_uploadPending = false;
        s->onLogUploadTimeout();
    });
}

void NQLogUploadRelay::onLogUploadFinished(const QVariantMap& counts)
{
    // The counts are captured by value, since a posted call can run after the caller's map is
    // gone. This event leaves m_uploadPending alone.
    forward([counts](NQLogUploadViewController* s) { s->onLogUploadFinished(counts); });
}
