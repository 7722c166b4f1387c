/*
 * Shows a running FTP transfer: a gauge, rate and size figures, a progress bar and an info line,
 * for download, upload or both directions. loadView creates the views and viewDidLoad gives them
 * captions according to m_ftpType. During a run, onTaskInfo and onTaskLog first call
 * followSession, which settles the direction and clears the old figures when the target changes,
 * and then write what the event carries. In both-directions mode the size views show download
 * rates instead, so each writer checks m_ftpType and m_isUpload before it picks a view. Finish,
 * cancel and a run that cannot start each stop the timer and leave a closing text.
 */
#include "ui/measure/live/NQFtpViewController.h"

#include "config/NQConfigTable.h"
#include "engine/NQCannotRun.h"
#include "engine/NQSessionManager.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "platform/foundation/SystemErrorText.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ProgressView.h"
#include "probes/ftp/NQSessionFtp.h"
#include "ui/measure/widgets/NQDesignCanvas.h"
#include "ui/measure/widgets/NQDesignScrollView.h"
#include "ui/measure/widgets/NQGaugeView.h"
#include "ui/measure/widgets/NQInfoView.h"
#include "ui/measure/widgets/NQNetWorkTypeLabel.h"
#include "ui/measure/widgets/NQRatePanel.h"
#include "ui/measure/widgets/NQTimerLabel.h"

#include <QLabel>

namespace {

// Display types of the value views.
constexpr int AverageType = NQInfoView::Rate;
constexpr int PeakType = NQInfoView::PeakRate;
constexpr int CurrentType = NQInfoView::CurrentRate;
constexpr int SizeType = NQInfoView::ByteCount;

const QString UploadPeak = QStringLiteral("上传峰值速率");
const QString DownloadPeak = QStringLiteral("下载峰值速率");
const QString UploadAverage = QStringLiteral("上传平均速率");
const QString DownloadAverage = QStringLiteral("下载平均速率");

} // namespace

NQFtpViewController::NQFtpViewController() = default;

void NQFtpViewController::loadView()
{
    auto* scroll = new NQDesignScrollView(524);
    NQDesignCanvas* view = scroll->canvas();

    m_serverAddressTitle = new QLabel(QStringLiteral("服务器:"), view);
    view->place(m_serverAddressTitle, QRectF(12, 6, 50, 22), 13);
    m_serverAddress = new QLabel(view);
    m_serverAddress->setObjectName(QStringLiteral("serverAddress"));
    view->place(m_serverAddress, QRectF(62, 6, 150, 22), 13);
    m_taskTimerLabel = new NQTimerLabel(view);
    // Takes the same spot as the server address, which viewDidLoad hides; showing the address
    // again would need another place for one of them.
    view->place(m_taskTimerLabel, QRectF(12, 6, 140, 22), 13);
    m_networkType = new NQNetWorkTypeLabel(view);
    m_networkType->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    view->place(m_networkType, QRectF(168, 6, 140, 22), 13);

    const NQRatePanel panel = NQRatePanel::place(view);
    m_gaugeView = panel.gauge;
    m_speed = panel.speed;
    m_currSpeedLabel = panel.currentSpeed;
    // The corner views are named for their role in a one-direction test. In both-directions mode
    // the top pair shows the download average and peak, and the bottom pair the upload average and
    // peak.
    m_totalTransferSizeLabel = panel.topLeft;
    m_totalFileSizeLabel = panel.topRight;
    m_avgSpeed = panel.bottomLeft;
    m_maxSpeedLabel = panel.bottomRight;
    m_transferInfoLabel = new NQInfoView(view);
    m_transferInfoLabel->hide();

    m_fileProgress = new ProgressView(view);
    view->place(m_fileProgress, QRectF(12, 436, 296, 4));
    m_taskInfo = new QLabel(view);
    m_taskInfo->setObjectName(QStringLiteral("taskInfo"));
    m_taskInfo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_taskInfo->setWordWrap(true);
    view->place(m_taskInfo, QRectF(12, 446, 296, 48), 13);

    setView(scroll);
}

// Reads m_ftpType once, so the type must be set before the view loads; a later change would alter
// where values go but not the title or captions set here.
void NQFtpViewController::viewDidLoad()
{
    NQBaseViewController::viewDidLoad();
    m_serverAddressTitle->setHidden(true);
    m_serverAddress->setHidden(true);

    // Captions of the layout, for the types that keep them.
    m_speed->setTitle(QStringLiteral("当前速率"));
    // Where a view gets both a value and a caption, the caption is written last, so it is the one
    // that stays.
    m_totalFileSizeLabel->setValue(0, SizeType);
    m_totalFileSizeLabel->setTitle(QStringLiteral("文件大小"));
    m_avgSpeed->setTitle(QStringLiteral("平均速率"));
    m_maxSpeedLabel->setTitle(QStringLiteral("峰值速率"));
    m_totalTransferSizeLabel->setValue(0, SizeType);
    m_totalTransferSizeLabel->setTitle(QStringLiteral("已传输大小"));

    // 0 is both directions, 1 download, 2 upload. Another value keeps the general captions above
    // and sets no title here.
    switch (m_ftpType) {
    case 0:
        setTitle(QStringLiteral("FTP测试"));
        // Replaces the byte counts set above: in this mode all four views hold rates.
        for (NQInfoView* v : {m_maxSpeedLabel, m_totalFileSizeLabel, m_avgSpeed, m_totalTransferSizeLabel})
            v->setValue(0, CurrentType);
        m_maxSpeedLabel->setTitle(UploadPeak);
        m_totalFileSizeLabel->setTitle(DownloadPeak);
        m_avgSpeed->setTitle(UploadAverage);
        m_totalTransferSizeLabel->setTitle(DownloadAverage);
        break;
    case 1:
        setTitle(QStringLiteral("FTP下载测试"));
        m_totalTransferSizeLabel->setTitle(QStringLiteral("已下载文件大小"));
        break;
    case 2:
        setTitle(QStringLiteral("FTP上传测试"));
        m_totalTransferSizeLabel->setTitle(QStringLiteral("已上传文件大小"));
        break;
    default:
        break;
    }

    m_fileProgress->setProgress(0);
    initGauge();
}

void NQFtpViewController::initGauge()
{
    m_gaugeView->applyRateDialStyle();
}

// Only the text "1" means download. A missing row or any other text counts as upload.
bool NQFtpViewController::isUploadRow(const NQConfigTable* row)
{
    return !row || row->ownText(QStringLiteral("TransMode")) != QLatin1String("1");
}

// Takes bytes per second and gives the gauge kilobits of 1024 bits: 131072 bytes per second
// becomes 131072 * 8 / 1024 = 1024.
void NQFtpViewController::roateGaugeView(double bytesPerSecond)
{
    m_gaugeView->setSpeed(float(bytesPerSecond * 8.0 / 1024.0), true);
}

// ---- task events ----

void NQFtpViewController::onTaskStart(const QVariantMap& info)
{
    showRunningState();
    m_taskTimerLabel->start();
    m_serverAddress->setText(info.value(QStringLiteral("serverAddress")).toString());
    NQTaskBaseClass* task = taskObject();
    // The first row gives the direction until an event arrives and followSession reads it from the
    // current session. Without a task or rows it falls back to upload.
    m_isUpload = isUploadRow(task && !task->sessionArray().isEmpty() ? task->sessionArray().first().get() : nullptr);
}

void NQFtpViewController::followSession()
{
    // In both-directions mode the direction follows the session on screen.
    NQTaskBaseClass* task = taskObject();
    const NQSessionManager* session = task ? task->sessionManager() : nullptr;
    // Without a current session, the direction and the figures stay as they are.
    if (!session)
        return;
    // Set before resetFigures can run, because that method uses the direction to pick the views it
    // clears.
    m_isUpload = isUploadRow(session->config().get());
    const void* row = session->config().get();
    // Both pointers are compared, so a session object that moves on to another row also counts as
    // a new target. The remembered pointers serve only for comparison and are not dereferenced, so
    // they need not outlive their objects.
    if (session == m_shownSession && row == m_shownRow)
        return;
    // The first session finds the zeros that viewDidLoad wrote, so only a later change of target
    // has figures to clear.
    const bool first = !m_shownSession;
    m_shownSession = session;
    m_shownRow = row;
    if (!first)
        resetFigures();
}

// Clears the figures of the target that has just come on screen. In both-directions mode only the
// pair of the current direction is cleared, so the results of the other direction stay readable.
void NQFtpViewController::resetFigures()
{
    m_speed->setValue(0, CurrentType);
    roateGaugeView(0.0);
    m_fileProgress->setProgress(0);
    // A peak view keeps its largest value: the new target's starts at 0.
    auto resetPeak = [](NQInfoView* view) {
        view->setMaxSpeed(0);
        view->setValue(0, PeakType);
    };
    // With a single direction all four corner views belong to the current target: two sizes, the
    // average and the peak.
    if (m_ftpType != 0) {
        m_totalFileSizeLabel->setValue(0, SizeType);
        m_totalTransferSizeLabel->setValue(0, SizeType);
        m_avgSpeed->setValue(0, AverageType);
        resetPeak(m_maxSpeedLabel);
    } else if (m_isUpload) {
        m_avgSpeed->setValue(0, AverageType);
        resetPeak(m_maxSpeedLabel);
    } else {
        // Despite its name, this view holds the download average here, and m_totalFileSizeLabel
        // below holds the download peak.
        m_totalTransferSizeLabel->setValue(0, AverageType);
        resetPeak(m_totalFileSizeLabel);
    }
}

// An event may carry only some of the keys. Each figure is written only if its key is present, so
// an event with just FileProgress moves the bar and leaves the rates alone.
void NQFtpViewController::onTaskInfo(const QVariantMap& info)
{
    followSession();

    if (info.contains(QStringLiteral("serverAddress")))
        m_serverAddress->setText(info.value(QStringLiteral("serverAddress")).toString());
    if (info.contains(QStringLiteral("TestDataRate"))) {
        // The rate is read as text in bytes per second; text that is not a number reads as 0. The
        // gauge and the current-rate view get the same figure, so they agree.
        const double rate = info.value(QStringLiteral("TestDataRate")).toString().toDouble();
        roateGaugeView(rate);
        m_speed->setValue(rate, CurrentType);
    }
    if (info.contains(QStringLiteral("AvgDataRate"))) {
        const double rate = info.value(QStringLiteral("AvgDataRate")).toString().toDouble();
        // Both upload branches write to m_avgSpeed, but only the both-directions one renews the
        // caption; with a single direction the caption from viewDidLoad stands.
        if (m_ftpType != 0) {
            m_avgSpeed->setValue(rate, AverageType);
        } else if (m_isUpload) {
            m_avgSpeed->setValue(rate, AverageType);
            m_avgSpeed->setTitle(UploadAverage);
        } else {
            m_totalTransferSizeLabel->setValue(rate, AverageType);
            m_totalTransferSizeLabel->setTitle(DownloadAverage);
        }
    }
    // The peak so far, never below the average; at the end of a transfer
    // the peak as stored. The current rate is no peak: it stays off it.
    if (info.contains(QStringLiteral("MaxDataRate"))) {
        const double rate = info.value(QStringLiteral("MaxDataRate")).toString().toDouble();
        // A single-direction test uses the bottom right view for its peak, whether it sends or
        // receives; only a download in both-directions mode goes to the top right one.
        if (m_ftpType != 0 || m_isUpload) {
            m_maxSpeedLabel->setValue(rate, PeakType);
            if (m_ftpType == 0)
                m_maxSpeedLabel->setTitle(UploadPeak);
        } else {
            m_totalFileSizeLabel->setValue(rate, PeakType);
            m_totalFileSizeLabel->setTitle(DownloadPeak);
        }
    }
    // A failed transfer: its average above already reads 0, as stored.
    if (info.value(QStringLiteral("result")).toString() == QLatin1String("0"))
        noteFailure(info.value(QStringLiteral("info")).toString());
    if (info.contains(QStringLiteral("TestState")))
        m_taskInfo->setText(info.value(QStringLiteral("TestState")).toString());
    if (info.contains(QStringLiteral("FileProgress")))
        m_fileProgress->setProgress(info.value(QStringLiteral("FileProgress")).toFloat());
    // Sizes are shown only with a single direction. In both-directions mode these two views hold
    // the download peak and average, and a byte count would overwrite them.
    if (m_ftpType != 0) {
        if (info.contains(QStringLiteral("totalFileSize")))
            m_totalFileSizeLabel->setValue(info.value(QStringLiteral("totalFileSize")).toDouble(), SizeType);
        if (info.contains(QStringLiteral("transferSize")))
            m_totalTransferSizeLabel->setValue(info.value(QStringLiteral("transferSize")).toDouble(), SizeType);
    }
}

void NQFtpViewController::onTaskLog(const QVariantMap& info)
{
    // The first line of a target's transfer starts its figures.
    followSession();
    // The transfer's own lines as they are; the failure's, the library's
    // text, in the interface's words.
    const QString line = info.value(QString::fromLatin1(NQSessionFtp::kLogKey)).toString();
    // The presence of the failure key decides, not its value; the text itself comes from the log
    // key in either case.
    m_taskInfo->setText(info.contains(QString::fromLatin1(NQSessionFtp::kFailureKey))
                            ? SystemErrorText::describe(line)
                            : line);
}

// Clears the current rate and the bar but leaves the averages, peaks and sizes on screen as the
// result of the run.
void NQFtpViewController::onTaskFinish(const QVariantMap&)
{
    m_speed->setValue(0, CurrentType);
    // The needle goes back once the events of this turn are through.
    QMetaObject::invokeMethod(this, [this] { roateGaugeView(0.0); }, Qt::QueuedConnection);
    m_fileProgress->setProgress(0);
    m_taskTimerLabel->stop();
    // endTitle, runFailed and endText are evaluated when this callback runs, not when it is handed
    // over, so they reflect the state at that moment.
    endRunThen([this] {
        showEndedState(endTitle(), false);
        // The info line keeps telling a failure once the alert has gone.
        if (runFailed())
            m_taskInfo->setText(endText());
        showEndAlert(endText(), CloseDelayMs);
    });
}

// Supplies this screen's two texts to the base method of the same name. The call needs the class
// name, because this overload hides the base one.
QString NQFtpViewController::endText() const
{
    return NQBaseViewController::endText(FinishedText, FailedText);
}

// Unlike onTaskFinish, it does not itself reset the rate, the needle or the bar, and it shows the
// ended state directly instead of through endRunThen.
void NQFtpViewController::onTaskCancel(const QVariantMap&)
{
    showEndedState(CancelledTitle, false);
    m_taskTimerLabel->stop();
    showCancelAlert(QStringLiteral("FTP测试已取消"));
}

// Puts what is missing on the info line, where it can be read without an alert.
void NQFtpViewController::stopForCannotRun(const QVariantMap& info)
{
    m_taskTimerLabel->stop();
    m_taskInfo->setText(NQCannotRun::missing(info));
}

void NQFtpViewController::onStartButtonClick()
{
    // An empty title means there is no run to stop, so the click does nothing.
    if (!stopItem() || stopItem()->title().isEmpty())
        return;
    // The item is changed before the base call. If the cancel comes back during that call,
    // onTaskCancel sets the ended state last; changing the item afterwards would put the
    // cancelling title over it.
    stopItem()->setEnabled(false);
    stopItem()->setTitle(QStringLiteral("正在取消"));
    NQBaseViewController::onStartButtonClick();
}

// The button index is ignored: whichever button closes the alert, the screen is left only when
// isAutoBack says so.
void NQFtpViewController::alertViewClickedButtonAtIndex(AlertView*, int)
{
    if (isAutoBack())
        popSelf();
}
