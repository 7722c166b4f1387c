#include "ui/measure/live/NQSpeedTestViewController.h"

#include "config/NQConfigTable.h"
#include "core/Conversions.h"
#include "core/DateTimeUtils.h"
#include "core/DefaultsKeys.h"
#include "core/NQUtils.h"
#include "engine/NQStoppedRun.h"
#include "engine/NQCannotRun.h"
#include "engine/NQSessionManager.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "plans/NQAnalyzerPlan.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressView.h"
#include "platform/foundation/SystemErrorText.h"
#include "platform/foundation/UserDefaults.h"
#include "probes/rate/NQSessionHttpPing.h"
#include "radio/NQCellMonitorParser.h"
#include "radio/NQSignalData.h"
#include "probes/rate/NQRateTarget.h"
#include "probes/rate/NQSpeedTestPingDelay.h"
#include "reports/NQReportHttpRate.h"
#include "ui/measure/widgets/NQDesignCanvas.h"
#include "ui/measure/widgets/NQDesignScrollView.h"
#include "ui/measure/widgets/NQDiagnosisOverlay.h"
#include "ui/measure/widgets/NQGaugeView.h"
#include "ui/measure/widgets/NQInfoView.h"
#include "ui/measure/widgets/NQNetWorkTypeLabel.h"
#include "ui/measure/widgets/NQRatePanel.h"
#include "ui/measure/widgets/NQTimerLabel.h"

#include <QLabel>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSpeedTestScreen, "plenvix.live")

namespace {

// Display types of the rate panels.
constexpr int RateType = 0;
constexpr int PeakType = 1;
constexpr int CurrentRateType = 3;
constexpr int PlainNumberType = 5;

constexpr int DownloadRateTaskType = 8;

const QString PingTitle = QStringLiteral("PING(ms)");

// The design height: the info line ends at 516, with a margin under it.
constexpr qreal DesignHeight = 540;

std::function<QString()>& cityReader()
{
    static std::function<QString()> reader;
    return reader;
}

QString currentCity()
{
    if (cityReader())
        return cityReader()();
    NQCellMonitorParser::sharedInstance().parse();
    auto lock = NQSignalData::sharedInstance().lock();
    return NQSignalData::sharedInstance().CITY();
}

} // namespace

void NQSpeedTestViewController::setCityReader(std::function<QString()> reader)
{
    cityReader() = std::move(reader);
}

// ---- test-script refresh ----

void NQSpeedTestViewController::showConfigOverlay()
{
    QWidget* over = navigationController() ? navigationController()->view() : view();
    if (m_hud)
        m_hud->hide(false);
    m_hud = ProgressHUD::showHUDAddedTo(over, true);
    m_hud->setLabelText(ConfigOverlayText);
}

void NQSpeedTestViewController::updateConfig()
{
    UserDefaults& defaults = UserDefaults::standard();
    const QDateTime last = defaults.objectForKey(DefaultsKeys::UpdateConfigDate).toDateTime();
    const QString city = currentCity();
    const QDateTime now = QDateTime::currentDateTime();
    const bool sameDay = last.isValid()
        && DateTimeUtils::getYearMonthDayFromDate(last) == DateTimeUtils::getYearMonthDayFromDate(now);
    const bool sameCity = defaults.stringForKey(DefaultsKeys::UpdateConfigCity) == city;
    if (!sameDay || !sameCity) {
        // The date and city are stored once the request has told its
        // outcome, success or failure, so a failed request is not repeated
        // today, and a request that never told one (the screen left, the
        // application ended or killed meanwhile) is asked again next time.
        m_configStartedAt = now;
        m_configCity = city;
        showConfigOverlay();
        if (m_configRequest && !m_configRequest->isRunning())
            m_configRequest->deleteLater();
        m_configRequest = new NQSessionConfigRequest(this);
        m_configRequest->setDelegate(this);
        m_configRequest->start();
        return;
    }
    showConfigOverlay();
    m_configTimer.cancel();
    m_configTimer = ReceiverTimer::singleShot(this, SameDayConfigDelayMs, [this] { beforeRunTaskNextSession(); });
}

void NQSpeedTestViewController::configAnswered()
{
    if (m_configStartedAt.isValid()) {
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setObject(m_configStartedAt, DefaultsKeys::UpdateConfigDate);
        defaults.setString(m_configCity, DefaultsKeys::UpdateConfigCity);
        m_configStartedAt = QDateTime();
    }
    if (m_hud) {
        m_hud->setLabelText(QString());
        m_hud->hide(true);
    }
    m_configTimer.cancel();
    m_configTimer = ReceiverTimer::singleShot(this, ConfigAnsweredDelayMs, [this] { beforeRunTaskNextSession(); });
}

void NQSpeedTestViewController::onSessionConfigRequestStart() {}

void NQSpeedTestViewController::onSessionConfigRequestSuccess()
{
    configAnswered();
}

void NQSpeedTestViewController::onSessionConfigRequestFailed()
{
    configAnswered();
}

void NQSpeedTestViewController::onSessionConfigRequestTimeout()
{
    configAnswered();
}

NQSpeedTestViewController::NQSpeedTestViewController()
    : m_pingDelay(NQSpeedTestPingDelay::initialValue())
{
}

NQSpeedTestViewController::~NQSpeedTestViewController()
{
    // A diagnosis this screen started ends with it (a screen left during
    // its diagnosis): what it stored stays.
    if (m_analyzerPlan && m_analyzerPlan->delegate() == this) {
        m_analyzerPlan->stopRun();
        m_analyzerPlan->setDelegate(nullptr);
    }
}

void NQSpeedTestViewController::loadView()
{
    // Laid out on the 320-point phone design, scaled to the window's width;
    // in a window shorter than the design (the PING value, the clock, the
    // progress bar and the info line are at its foot) the screen scrolls.
    auto* scroll = new NQDesignScrollView(DesignHeight);
    scroll->setObjectName(QStringLiteral("speedTestScroll"));
    NQDesignCanvas* view = scroll->canvas();

    m_serverAddressLabel = new QLabel(view);
    m_serverAddressLabel->setObjectName(QStringLiteral("serverAddressLabel"));
    view->place(m_serverAddressLabel, QRectF(12, 6, 200, 22), 13);
    m_networkTypeLabel = new NQNetWorkTypeLabel(view);
    m_networkTypeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    view->place(m_networkTypeLabel, QRectF(218, 6, 90, 22), 13);

    const NQRatePanel panel = NQRatePanel::place(view);
    m_gaugeView = panel.gauge;
    m_speed = panel.speed;
    m_currSpeedLabel = panel.currentSpeed;
    m_totalDownloadSizeLabel = panel.topLeft;
    m_totalFileSizeLabel = panel.topRight;
    m_avgSpeed = panel.bottomLeft;
    m_maxSpeed = panel.bottomRight;

    m_pingInfoView = new NQInfoView(view);
    m_pingInfoView->unitLabel()->setText(QString()); // the title carries the unit
    view->place(m_pingInfoView, QRectF(12, 426, 142, 50));
    m_taskTimerLabel = new NQTimerLabel(view);
    m_taskTimerLabel->setAlignment(Qt::AlignCenter);
    view->place(m_taskTimerLabel, QRectF(166, 432, 142, 36), 18);

    m_progressBar = new ProgressView(view);
    view->place(m_progressBar, QRectF(12, 484, 296, 4));
    m_taskInfoTextView = new QLabel(view);
    m_taskInfoTextView->setObjectName(QStringLiteral("taskInfoTextView"));
    m_taskInfoTextView->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Two lines: a failed test's end text and the reason under it.
    m_taskInfoTextView->setWordWrap(true);
    view->place(m_taskInfoTextView, QRectF(12, 494, 296, 40), 13);

    setView(scroll);
}

void NQSpeedTestViewController::viewDidLoad()
{
    NQBaseViewController::viewDidLoad();

    m_progressBar->setProgress(0);
    initGauge();
    setTitle(QStringLiteral("网络测速"));
    m_serverAddressLabel->setText(QString());

    m_avgSpeed->setValue(0, RateType);
    m_avgSpeed->setTitle(QStringLiteral("上传平均速率"));
    m_maxSpeed->setValue(0, PeakType);
    m_maxSpeed->setTitle(QStringLiteral("上传峰值速率"));
    m_totalDownloadSizeLabel->setValue(0, RateType);
    m_totalDownloadSizeLabel->setTitle(QStringLiteral("下载平均速率"));
    m_totalFileSizeLabel->setValue(0, PeakType);
    m_totalFileSizeLabel->setTitle(QStringLiteral("下载峰值速率"));
    m_pingInfoView->setValue(0, PlainNumberType);
    m_pingInfoView->setTitle(PingTitle);

    m_pingDelay = NQSpeedTestPingDelay::initialValue();
    setInfoText(QStringLiteral("正在更新配置"));

    // A stand-alone run starts from an empty result list; a one-key plan
    // collects the blocks of all its screens in the shared runner.
    m_analyzerPlan = isAutoBack() ? NQAnalyzerPlan::sharedInstance() : NQAnalyzerPlan::sharedInstanceInit();

    m_pingTimer = ReceiverTimer::singleShot(this, PingStartDelayMs, [this] { beforeRunTaskNextSession(); });
}

void NQSpeedTestViewController::initGauge()
{
    m_gaugeView->applyRateDialStyle();
}

void NQSpeedTestViewController::setInfoText(const QString& text)
{
    if (m_taskInfoTextView)
        m_taskInfoTextView->setText(text);
}

QString NQSpeedTestViewController::infoText() const
{
    return m_taskInfoTextView ? m_taskInfoTextView->text() : QString();
}

QString NQSpeedTestViewController::serverAddressText() const
{
    return m_serverAddressLabel ? m_serverAddressLabel->text() : QString();
}

float NQSpeedTestViewController::progress() const
{
    return m_progressBar ? m_progressBar->progress() : 0.0f;
}

bool NQSpeedTestViewController::isUploadRow(const NQConfigTable* row)
{
    return !row || row->ownText(QStringLiteral("TransMode")) != QLatin1String("1");
}

// ---- pre-test ping ----

void NQSpeedTestViewController::beforeRunTaskNextSession()
{
    if (m_stoppedBeforeSessions)
        return;
    if (m_hud)
        m_hud->hide(true);
    setInfoText(QStringLiteral("正在Ping测速服务器"));

    NQTaskBaseClass* task = taskObject();
    const NQConfigRow first = task && !task->sessionArray().isEmpty() ? task->sessionArray().first() : nullptr;
    if (first && !NQRateTarget::fromRow(first).hasUsableUrl()) {
        // No server to ping: the session refuses the target at once (its
        // test cannot run), without a ping that could only fail.
        m_pingFinished = true;
        runNextSessionBg();
        return;
    }
    m_httpPing = NQSessionClass::create<NQSessionHttpPing>();
    m_httpPing->setSessionDelegate(this);
    m_httpPing->startPing(first ? first->ownText(QStringLiteral("Dest")) : QString());
}

void NQSpeedTestViewController::onSessionFinish(const QVariantMap& info)
{
    // One pre-test ping per test: a second report changes nothing.
    if (m_stoppedBeforeSessions || m_pingFinished)
        return;
    m_pingFinished = true;
    m_pingDelay = NQSpeedTestPingDelay::fromPingFinish(info);
    if (NQSpeedTestPingDelay::refusesTransfer(m_pingDelay)) {
        m_pingInfoView->valueLabel()->setText(QStringLiteral("超时"));
        // Every transfer of the test is refused for it: the end says why.
        noteFailure(PingNoAnswerText);
        setInfoText(PingNoAnswerText);
    } else
        m_pingInfoView->valueLabel()->setText(m_pingDelay); // the delay as every rate row stores it
    m_pingInfoView->setTitle(PingTitle);

    m_sessionTimer = ReceiverTimer::singleShot(this, FirstSessionDelayMs, [this] { runNextSessionBg(); });
}

void NQSpeedTestViewController::onSessionError(const QVariantMap& info)
{
    // Without an ICMP socket the ping says nothing about the server: running
    // the rate sessions now would store a false "unreachable" row. The test
    // ends as the ping test does, before any transfer and with no row.
    if (m_stoppedBeforeSessions || m_pingFinished)
        return;
    m_pingFinished = true;
    m_pingRefusal = info;
    if (m_pingRefusal.value(QStringLiteral("info")).toString().isEmpty())
        m_pingRefusal.insert(QStringLiteral("info"), QStringLiteral("无法打开ICMP套接字。"));
    cancelBeforeSessions();
}

void NQSpeedTestViewController::showPingRefusal()
{
    m_cancelShown = true;
    const QString reason = m_pingRefusal.value(QStringLiteral("info")).toString();
    const QString shownReason =
        SystemErrorText::describe(reason, m_pingRefusal.value(QStringLiteral("errno")).toInt());
    // Nothing ran: the test failed, it did not finish.
    noteFailure(shownReason);
    showEndedState(FailedTitle, false);
    m_taskTimerLabel->stop();
    const QString hint = m_pingRefusal.value(QStringLiteral("hint")).toString();
    // The info line is one short line and the alert says, as the ping test's
    // does, what the system refused and how to allow it; the system's own
    // words go to the log.
    qCWarning(lcSpeedTestScreen, "pre-test ping refused: %s", qPrintable(reason));
    setInfoText(QStringLiteral("无法PING测速服务器"));
    m_failureAlert = new AlertView(QStringLiteral("无法PING"), hint.isEmpty() ? shownReason : hint, nullptr,
                                   QStringLiteral("确定"));
    m_failureAlert->show();
}

void NQSpeedTestViewController::runNextSessionBg()
{
    if (m_stoppedBeforeSessions || m_sessionsStarted)
        return;
    m_sessionsStarted = true;
    if (NQTaskBaseClass* task = taskObject())
        task->runNextSession();
}

// ---- task events ----

void NQSpeedTestViewController::onTaskStart(const QVariantMap&)
{
    showRunningState();
    m_progressBar->setProgress(0);
    m_speed->setValue(0, CurrentRateType);
    m_gaugeView->setSpeed(0, true);
    m_taskTimerLabel->start();

    NQTaskBaseClass* task = taskObject();
    const NQConfigTable* first = task && !task->sessionArray().isEmpty() ? task->sessionArray().first().get() : nullptr;
    m_isUpload = isUploadRow(first);
    // The first target is named from the start: its pre-test ping runs now.
    showTargetName(first);

    if (m_hud && !m_hud->isShowing())
        setInfoText(m_isUpload ? QStringLiteral("正在连接服务器进行文件上传")
                               : QStringLiteral("正在连接服务器进行文件下载"));
}

void NQSpeedTestViewController::followSession()
{
    NQTaskBaseClass* task = taskObject();
    const NQSessionManager* session = task ? task->sessionManager() : nullptr;
    const void* row = session ? session->config().get() : nullptr;
    if (!session || (session == m_shownSession && row == m_shownRow))
        return;
    m_shownSession = session;
    m_shownRow = row;
    resetFigures();
    showTargetName(session->config().get());
}

void NQSpeedTestViewController::showTargetName(const NQConfigTable* row)
{
    if (row)
        m_serverAddressLabel->setText(row->ownText(QStringLiteral("DesName")));
}

void NQSpeedTestViewController::resetFigures()
{
    m_progressBar->setProgress(0);
    m_speed->setValue(0, CurrentRateType);
    m_gaugeView->setSpeed(0, true);
    m_totalDownloadSizeLabel->setValue(0, RateType);
    m_avgSpeed->setValue(0, RateType);
    // The peak panels keep their largest value: the new target's starts at 0.
    for (NQInfoView* peak : {m_totalFileSizeLabel, m_maxSpeed}) {
        peak->setMaxSpeed(0);
        peak->setValue(0, PeakType);
    }
}

void NQSpeedTestViewController::onTaskInfo(const QVariantMap& info)
{
    followSession();
    NQTaskBaseClass* task = taskObject();
    const NQConfigTable* row = task && task->sessionManager() ? task->sessionManager()->config().get() : nullptr;
    m_isUpload = isUploadRow(row);

    if (info.contains(QStringLiteral("progress"))) {
        const double p = info.value(QStringLiteral("progress")).toDouble();
        m_progressBar->setProgress(float(p));
        setInfoText((m_isUpload ? QStringLiteral("正在上传文件, 已完成%1%") : QStringLiteral("正在下载文件, 已完成%1%"))
                        .arg(p * 100, 0, 'f', 1));
    }
    if (info.contains(QStringLiteral("avgSpeed"))) {
        const double avg = info.value(QStringLiteral("avgSpeed")).toDouble();
        NQInfoView* panel = m_isUpload ? m_avgSpeed : m_totalDownloadSizeLabel;
        panel->setValue(avg, RateType);
        panel->setTitle(m_isUpload ? QStringLiteral("上传平均速率") : QStringLiteral("下载平均速率"));
    }
    if (info.contains(QStringLiteral("speed"))) {
        const double speed = info.value(QStringLiteral("speed")).toDouble();
        NQInfoView* panel = m_isUpload ? m_maxSpeed : m_totalFileSizeLabel;
        panel->setValue(speed, PeakType);
        panel->setTitle(m_isUpload ? QStringLiteral("上传峰值速率") : QStringLiteral("下载峰值速率"));
        m_speed->setValue(speed, CurrentRateType);
        m_gaugeView->setSpeed(float(speed) * 8.0f / 1024.0f, true);
    }
    // The end of a transfer carries its peak as stored, so that a transfer
    // shorter than one sampling tick still shows one.
    if (info.contains(QStringLiteral("maxSpeed"))) {
        NQInfoView* panel = m_isUpload ? m_maxSpeed : m_totalFileSizeLabel;
        panel->setValue(info.value(QStringLiteral("maxSpeed")).toDouble(), PeakType);
        panel->setTitle(m_isUpload ? QStringLiteral("上传峰值速率") : QStringLiteral("下载峰值速率"));
    }
    // The probe's reason in the client's words; the tester reads it in the
    // interface's.
    const QString reason = SystemErrorText::describe(info.value(QStringLiteral("info")).toString());
    if (info.contains(QStringLiteral("info")))
        setInfoText(reason);
    if (info.value(QStringLiteral("result")).toString() == QLatin1String("0"))
        noteFailedSession(reason);
}

void NQSpeedTestViewController::noteFailedSession(const QString& reason)
{
    noteFailure(reason);
    // A failed transfer is stored with an average of 0: the panel says so
    // too instead of keeping the average of the bytes that did arrive.
    NQInfoView* panel = m_isUpload ? m_avgSpeed : m_totalDownloadSizeLabel;
    panel->setValue(0, RateType);
}

void NQSpeedTestViewController::onTaskSessionFinish(const QVariantMap& info)
{
    // A session that ends without a progress event (refused before any
    // transfer) still shows its own figures: none.
    followSession();
    if (!m_isUpload) {
        m_dicDNPara = info;
        // A download refused without a transfer (no answer to the pre-test
        // ping) sends no info: its stored row tells.
        const auto report = info.value(QStringLiteral("report")).value<std::shared_ptr<NQReportHttpRate>>();
        if (report && report->STATE() == QLatin1String("0") && !failureNoted())
            noteFailedSession(QString());
    }
}

void NQSpeedTestViewController::onTaskFinish(const QVariantMap&)
{
    m_speed->setValue(0, CurrentRateType);
    m_gaugeView->setSpeed(0, true);
    m_taskTimerLabel->stop();
    // The verdict is the stored rows', in either direction (an upload's
    // row is stored after its end event).
    endRunThen([this] {
        showEndedState(endTitle(), false);
        setInfoText(endText());
        if (!testDownloadResult())
            showFinishAlert();
    });
}

bool NQSpeedTestViewController::testDownloadResult()
{
    if (NQUtils::IsPrivateWLAN() || m_dicDNPara.isEmpty())
        return false;
    const auto report = m_dicDNPara.value(QStringLiteral("report")).value<std::shared_ptr<NQReportHttpRate>>();
    if (!report || !m_analyzerPlan)
        return false;

    // The serial: the leading decimal digits of a fresh random identifier
    // (0 when it begins with a letter), saturated to the 32-bit range.
    report->setWsno(Conversions::leadingInt(NQUtils::getRandomUUID()));
    report->commit();

    const int rate = Conversions::leadingInt(report->DNAVGRATE());
    if (rate >= m_analyzerPlan->getLimt(DownloadRateTaskType))
        return false;

    m_analyzerPlan->analyzerResultArray()->append(QStringList{
        QStringLiteral("网络测速测试诊断"),
        QStringLiteral("目标:%1").arg(report->DESNAME()),
        QStringLiteral("当前网络:%1").arg(report->netType()),
    });
    startAnalyzer(report->DESURL(), report->wsno(), report->DESNAME());
    return true;
}

void NQSpeedTestViewController::stopForCannotRun(const QVariantMap& info)
{
    m_speed->setValue(0, CurrentRateType);
    m_gaugeView->setSpeed(0, true);
    m_taskTimerLabel->stop();
    setInfoText(NQCannotRun::missing(info));
}

void NQSpeedTestViewController::onTaskCancel(const QVariantMap&)
{
    if (!m_pingRefusal.isEmpty()) {
        if (!m_cancelShown)
            showPingRefusal();
        return;
    }
    m_cancelShown = true;
    // The stop item stays enabled with an empty title, so a further tap
    // does nothing.
    showEndedState(QString(), true);
    m_taskTimerLabel->stop();
    setInfoText(QStringLiteral("网络测速已取消"));
    showCancelAlert(QStringLiteral("网络测速已取消"));
}

// ---- stop ----

void NQSpeedTestViewController::onStartButtonClick()
{
    if (!stopItem() || stopItem()->title().isEmpty())
        return;
    if (!m_sessionsStarted) {
        cancelBeforeSessions();
        return;
    }
    NQBaseViewController::onStartButtonClick();
}

void NQSpeedTestViewController::cancelBeforeSessions()
{
    // No session runs yet: the screen stops its own pre-test ping and the
    // pending first session, so nothing is transferred and no result row is
    // written. The rate task, asked to cancel before its first session,
    // reports the cancel at once (through the plan runner, which ends the
    // plan as cancelled); a task that does not is cancelled here the same way.
    m_stoppedBeforeSessions = true;
    m_pingTimer.cancel();
    m_sessionTimer.cancel();
    if (m_httpPing) {
        m_httpPing->setSessionDelegate(nullptr);
        m_httpPing->cancelSession();
    }
    m_cancelShown = false;
    NQTaskBaseClass* task = taskObject();
    if (task)
        task->cancelTask();
    if (!m_cancelShown) {
        if (task) {
            task->setIsCancel(true);
            if (NQTaskClassDelegate* receiver = task->taskDelegate())
                receiver->onTaskCancel({});
        }
        if (!m_cancelShown)
            onTaskCancel({});
    }
    if (taskManager())
        NQStoppedRun::close(*taskManager());
}

// ---- end and diagnosis ----

void NQSpeedTestViewController::viewWillDisappear(bool animated)
{
    NQBaseViewController::viewWillDisappear(animated);
    // "返回" is shown from the task's end on, its diagnosis included: the
    // tester who leaves then ends the diagnosis as a stop does; the plan
    // runner goes on as after any leave. Another screen pushed over this
    // one (the result screen) leaves it on the stack and ends nothing.
    if (!isBeingPopped())
        return;
    if (NQDiagnosisOverlay::stop(view(), m_analyzerPlan.get(), this))
        m_analyzerPlan->setDelegate(nullptr);
}

QString NQSpeedTestViewController::endText() const
{
    // A failure names its reason under the end text, in the alert and in
    // the info line, which keeps it once the alert has closed.
    return NQBaseViewController::endText(FinishedText, FailedText);
}

void NQSpeedTestViewController::showFinishAlert()
{
    if (!showEndAlert(endText(), CloseDelayMs))
        return;
    std::shared_ptr<NQAnalyzerPlan> shared = NQAnalyzerPlan::sharedInstance();
    if (shared && !shared->analyzerResultArray()->isEmpty() && navigationController())
        shared->showAnalyzerView(navigationController());
}

void NQSpeedTestViewController::startAnalyzer(const QString& url, int wsno, const QString& name)
{
    NQDiagnosisOverlay::start(view(), m_hud, *m_analyzerPlan, this, url, wsno, name);
}

void NQSpeedTestViewController::onAnalyzerPlanStart(QObject* plan, const QVariantMap&)
{
    NQDiagnosisOverlay::showStage(m_hud, plan);
}

void NQSpeedTestViewController::onAnalyzerPlanFinish(QObject*, const QVariantMap&)
{
    NQDiagnosisOverlay::hide(view());
    showFinishAlert();
}
