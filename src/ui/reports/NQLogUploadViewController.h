// The base of the screens that send the stored results to the test server
// on the tester's demand (settings, complaint form) or register the tester
// (home screen): it starts the shared report uploader, shows a progress
// overlay while the upload runs, reports the outcome in an alert and, after
// a delivered upload, marks the delivered result rows as sent.
//
// The uploader calls its listener on its own worker thread; the screen hands
// it a small relay that moves every event to the main thread and drops it
// once the screen is gone, so each reaction below runs on the main thread
// and a subclass may override it freely.
//
// A tap that comes while this screen's own upload has not yet been
// reported (still running, or ended with its outcome on the way to the
// main thread) starts nothing: two quick taps make one exchange, and rows
// not yet marked after a delivered upload are not sent a second time.
#pragma once

#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ViewController.h"
#include "reports/LogUploaderDelegate.h"

#include <QPointer>
#include <functional>
#include <memory>

class NQLogUploadRelay;

class NQLogUploadViewController : public ViewController, public LogUploaderDelegate {
    Q_OBJECT
public:
    NQLogUploadViewController();
    ~NQLogUploadViewController() override;

    // The screen's progress overlay: made over the screen's own view when
    // the view has loaded, hidden, without texts.
    ProgressHUD* hud() const { return m_hud.data(); }
    void setHud(ProgressHUD* hud) { m_hud = hud; }

    // Report upload: points the uploader at this screen; starts it when
    // unsent rows exist, otherwise shows "没有需要上传的测试报告".
    void ReportUploadThreadFunc();
    // Registration upload: the uploader in registration mode, pointed at
    // this screen, started (it posts even without unsent rows).
    void RegistThreadFunc();
    // Marks as sent the rows of every record file the uploader delivered
    // (and the task runs whose results all went out); returns how many.
    int setReportUploadFlag();
    // Whether an upload started here has not been reported back yet.
    bool isUploadPending() const { return m_uploadPending; }

    // The uploader's events, always on the main thread.
    void onLogUploadStart() override;
    void onLogUploadSuccess() override;
    void onLogUploadFailed() override;
    void onLogUploadTimeout() override;
    void onLogUploadFinished(const QVariantMap& counts) override;

protected:
    void viewDidLoad() override;

    // The listener handed to the uploader for this screen.
    std::shared_ptr<LogUploaderDelegate> uploadListener();

private:
    friend class NQLogUploadRelay;
    // True when this screen's last upload is still to be reported to it.
    bool ownUploadUnreported();
    void startUploader();

    QPointer<ProgressHUD> m_hud;
    std::shared_ptr<NQLogUploadRelay> m_relay;
    bool m_uploadPending = false;
};

// The listener that the uploader keeps: forwards each event to its screen
// on the main thread, and nothing once the screen is gone. The uploader
// keeps it alive, never the screen.
class NQLogUploadRelay : public LogUploaderDelegate {
public:
    explicit NQLogUploadRelay(NQLogUploadViewController* screen);

    void onLogUploadStart() override;
    void onLogUploadSuccess() override;
    void onLogUploadFailed() override;
    void onLogUploadTimeout() override;
    void onLogUploadFinished(const QVariantMap& counts) override;

private:
    void forward(std::function<void(NQLogUploadViewController*)> reaction);

    QPointer<NQLogUploadViewController> m_screen;
};
