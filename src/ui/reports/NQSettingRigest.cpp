/*
 * Runs a registration by hand through the shared log uploader and shows the outcome in an alert. A
 * tap starts the uploader after a short delay, and its events come back through a relay to the
 * row's methods on the main thread. Failure and timeout share one reaction, whose alert can start
 * another run, so the cycle repeats until a run succeeds or the tester puts it off.
 */
#include "ui/reports/NQSettingRigest.h"

#include "core/DefaultsKeys.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/ReceiverTimer.h"
#include "platform/foundation/UserDefaults.h"
#include "reports/LogUploaderDelegate.h"
#include "reports/NQSilenceLogUploader.h"
#include "ui/reports/NQSettingsViewController.h"

namespace {
constexpr int kRegistDelayMs = 100;

// The uploader's listener for the row: moves each event to the main thread
// and drops it once the row is gone.
class RegistRelay : public LogUploaderDelegate {
public:
    explicit RegistRelay(NQSettingRigest* row)
        : m_row(row)
    {
    }
    void onLogUploadStart() override { forward(&NQSettingRigest::onRegistStart); }
    void onLogUploadSuccess() override { forward(&NQSettingRigest::onRegistSuccess); }
    void onLogUploadFailed() override { forward(&NQSettingRigest::onRegistFailed); }
    void onLogUploadTimeout() override { forward(&NQSettingRigest::onRegistFailed); }

private:
    // Takes the row's method as a pointer, so that all four events share the same thread switch
    // and the same check for a row that is gone.
    void forward(void (NQSettingRigest::*reaction)())
    {
        // Copied into a local so that the lambda captures the row pointer and not the relay, which
        // may be gone when a posted call runs.
        const QPointer<NQSettingRigest> row = m_row;
        auto run = [row, reaction] {
            if (row)
                (row.data()->*reaction)();
        };
        if (MainThread::isMainThread())
            run();
        else
            MainThread::post(std::move(run));
    }
    QPointer<NQSettingRigest> m_row;
};
} // namespace

void NQSettingRigest::initData()
{
    setCellText(QStringLiteral("手动注册"));
    setCellDetailText(QStringLiteral(""));
    setAccessoryType(AccessoryDisclosureIndicator);
}

void NQSettingRigest::didSelect()
{
    ReceiverTimer::singleShot(this, kRegistDelayMs, [this] { RegistThreadFunc(); });
}

void NQSettingRigest::RegistThreadFunc()
{
    NQSilenceLogUploader& uploader = NQSilenceLogUploader::sharedInstance();
    // The uploader is a shared instance, so the registration mode and the listener are both set
    // again before each start.
    uploader.setIsRegist(true);
    // The uploader gets a relay of its own, not the row: the relay holds the row weakly, so a
    // running upload does not keep the row alive.
    uploader.setDelegate(std::make_shared<RegistRelay>(this));
    uploader.start();
}

void NQSettingRigest::onRegistSuccess()
{
    // No delegate is given, as nothing depends on how this alert is closed.
    auto* alert = new AlertView(QStringLiteral("注册成功"), QString(), nullptr, QStringLiteral("确定"));
    alert->show();
    // Only what the registration's files delivered counts as sent.
    NQSilenceLogUploader::sharedInstance().setReportUploadFla();
    UserDefaults::standard().setString(QStringLiteral("YES"), DefaultsKeys::RegistDate);
}

void NQSettingRigest::onRegistFailed()
{
    // "继续注册" takes the cancel place and is therefore button 0, the one that retries; "稍后注册" is
    // button 1 and only closes the alert.
    auto* alert = new AlertView(QStringLiteral("注册失败"), QStringLiteral("是否继续注册或者以后在系统设置中手动注册？"), this,
                                QStringLiteral("继续注册"), {QStringLiteral("稍后注册")});
    alert->setTag(kRegistFailedTag);
    alert->show();
}

void NQSettingRigest::alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex)
{
    // The tag is compared first, because button 0 means a retry in the failure alert only.
    if (alertView->tag() == kRegistFailedTag && buttonIndex == 0)
        ReceiverTimer::singleShot(this, kRegistDelayMs, [this] { RegistThreadFunc(); });
}
