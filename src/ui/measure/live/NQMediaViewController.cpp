/*
 * Builds the video test's screen and moves the test on from one video to the next. Task events
 * fill the value views. A finished session leaves its info in m_finishDic and arms m_stepTimer;
 * that step commits the report and either asks the task for the next video or starts a diagnosis,
 * whose finish event asks for it instead. The finish, cancel and cannot-run handlers set m_ended,
 * which turns steps arriving later into no-ops. loadView has to run before viewDidLoad and the
 * task events, since these use the widget pointers unchecked.
 */
#include "ui/measure/live/NQMediaViewController.h"

#include "core/Conversions.h"
#include "core/NQUtils.h"
#include "engine/NQTaskBaseClass.h"
#include "plans/NQAnalyzerPlan.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressView.h"
#include "reports/NQReportMediaRate.h"
#include "ui/measure/widgets/NQDesignCanvas.h"
#include "ui/measure/widgets/NQDiagnosisOverlay.h"
#include "ui/measure/widgets/NQDesignScrollView.h"
#include "ui/measure/widgets/NQInfoView.h"
#include "ui/measure/widgets/NQNetWorkTypeLabel.h"
#include "ui/measure/widgets/NQPlayerView.h"

#include <QLabel>

namespace {

// Passed to getLimt to pick the rate limit below which a video is diagnosed.
constexpr int MediaTaskType = 10;

// Callers give the horizontal alignment; vertical centring is added here. The text stays "00:00"
// until the first info event replaces it.
QLabel* makeTimeLabel(QWidget* parent, const char* name, Qt::Alignment alignment)
{
    auto* label = new QLabel(QStringLiteral("00:00"), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

} // namespace

NQMediaViewController::NQMediaViewController()
{
    setTitle(QStringLiteral("视频浏览"));
}

NQMediaViewController::~NQMediaViewController()
{
    // A diagnosis this screen started ends with it (a screen left during
    // its diagnosis): what it stored stays.
    if (m_analyzerPlan && m_analyzerPlan->delegate() == this) {
        m_analyzerPlan->stopRun();
        // The plan is held by shared pointer and may outlive this screen, so it must not keep a
        // pointer to a destroyed delegate.
        m_analyzerPlan->setDelegate(nullptr);
    }
}

void NQMediaViewController::loadView()
{
    // The argument is the design height. The lowest row placed below ends at 366 + 50 = 416, so it
    // fits.
    auto* scroll = new NQDesignScrollView(524);
    NQDesignCanvas* view = scroll->canvas();

    m_playerView = new NQPlayerView(view);
    m_playerView->setObjectName(QStringLiteral("playerView"));
    // A child widget does not paint its palette's Window colour by itself; without this flag the
    // black set below would not show.
    m_playerView->setAutoFillBackground(true);
    QPalette black = m_playerView->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_playerView->setPalette(black);
    view->place(m_playerView, QRectF(0, 0, 320, 180));
    m_waitingActivityIndicator = new ActivityIndicatorView(ActivityIndicatorView::Style::WhiteLarge, view);
    m_waitingActivityIndicator->setObjectName(QStringLiteral("waitingActivityIndicator"));
    // Centred on the player: 142 + 18 = 160 and 72 + 18 = 90 are the middle of 320 x 180. Being
    // created after the player, the spinner is stacked above it.
    view->place(m_waitingActivityIndicator, QRectF(142, 72, 36, 36));

    m_startLabel = makeTimeLabel(view, "startLabel", Qt::AlignLeft);
    view->place(m_startLabel, QRectF(10, 186, 44, 20), 12);
    m_fileProgress = new ProgressView(view);
    view->place(m_fileProgress, QRectF(56, 194, 208, 4));
    m_endLabel = makeTimeLabel(view, "endLabel", Qt::AlignRight);
    view->place(m_endLabel, QRectF(266, 186, 44, 20), 12);

    m_taskName = new QLabel(view);
    m_taskName->setObjectName(QStringLiteral("taskName"));
    QFont nameFont = m_taskName->font();
    nameFont.setBold(true);
    m_taskName->setFont(nameFont);
    view->place(m_taskName, QRectF(12, 212, 196, 24), 15);
    m_networkType = new NQNetWorkTypeLabel(view);
    m_networkType->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    view->place(m_networkType, QRectF(212, 212, 96, 24), 13);

    m_currentSpeed = new NQInfoView(view);
    view->place(m_currentSpeed, QRectF(85, 244, 150, 56));
    m_avgSpeed = new NQInfoView(view);
    view->place(m_avgSpeed, QRectF(12, 308, 142, 50));
    m_maxSpeed = new NQInfoView(view);
    view->place(m_maxSpeed, QRectF(166, 308, 142, 50));
    m_connDelay = new NQInfoView(view);
    view->place(m_connDelay, QRectF(12, 366, 142, 50));
    m_cacheCount = new NQInfoView(view);
    view->place(m_cacheCount, QRectF(166, 366, 142, 50));

    setView(scroll);
}

void NQMediaViewController::viewDidLoad()
{
    NQBaseViewController::viewDidLoad();
    m_isFirstSession = true;
    m_fileProgress->setProgress(0);

    m_currentSpeed->setTitle(QStringLiteral("当前速率"));
    m_avgSpeed->setTitle(QStringLiteral("平均速率"));
    m_maxSpeed->setTitle(QStringLiteral("峰值速率"));
    m_connDelay->setValue(0, NQInfoView::Milliseconds);
    m_connDelay->setTitle(QStringLiteral("连接时延"));
    m_cacheCount->unitLabel()->setText(QStringLiteral("次"));
    m_cacheCount->setValue(0, NQInfoView::PlainNumber);
    m_cacheCount->setTitle(QStringLiteral("缓冲次数"));

    // A stand-alone run starts from an empty result list; a one-key plan
    // collects the blocks of all its screens in the shared runner.
    m_analyzerPlan = isAutoBack() ? NQAnalyzerPlan::sharedInstance() : NQAnalyzerPlan::sharedInstanceInit();
}

// Typed as QObject so that the property can be read by name without knowing the widget class. Null
// until loadView has run.
QObject* NQMediaViewController::playerViewObject() const
{
    return m_playerView;
}

QObject* NQMediaViewController::waitingActivityIndicatorObject() const
{
    return m_waitingActivityIndicator;
}

// ---- task events ----

void NQMediaViewController::onTaskStart(const QVariantMap&)
{
    // The bar stays as it is until the first video starts; the test runs
    // from now on, and leaving the screen or the application ends it.
    m_taskStarted = true;
}

// Later sessions leave the running state and the bar alone. Clearing the flag also ends
// startingUp(), so from here on testIsRunning() rests on the base class.
void NQMediaViewController::onTaskSessionStart(const QVariantMap&)
{
    if (!m_isFirstSession)
        return;
    m_isFirstSession = false;
    showRunningState();
    m_fileProgress->setProgress(0);
}

// Each event has to carry the full set of figures: a missing rate is shown as 0 and a missing
// label text clears its label. An empty event changes nothing.
void NQMediaViewController::onTaskInfo(const QVariantMap& info)
{
    if (info.isEmpty())
        return;
    // Going through text reads numbers and numeric strings alike; a missing key or unreadable text
    // gives 0.
    auto number = [&info](const char* key) { return info.value(QLatin1String(key)).toString().toDouble(); };
    // Keeps the leading digits, so a delay of "35.7" is shown as 35.
    auto integer = [&info](const char* key) {
        return double(Conversions::leadingInt(info.value(QLatin1String(key)).toString()));
    };
    // Rates arrive in bits per second; the views take bytes per second.
    m_currentSpeed->setValue(number("rate") / 8, NQInfoView::CurrentRate);
    // An avgRate of 4000000 bits is passed on as 500000 bytes.
    m_avgSpeed->setValue(number("avgRate") / 8, NQInfoView::CurrentRate);
    m_maxSpeed->setValue(number("maxRate") / 8, NQInfoView::CurrentRate);
    m_connDelay->setValue(integer("connDelay"), NQInfoView::Milliseconds);
    m_cacheCount->setValue(integer("cachedCount"), NQInfoView::PlainNumber);
    m_startLabel->setText(info.value(QStringLiteral("startLabel")).toString());
    m_endLabel->setText(info.value(QStringLiteral("endLabel")).toString());
    m_taskName->setText(info.value(QStringLiteral("DesName")).toString());
    m_fileProgress->setProgress(float(number("prossValue")));
}

void NQMediaViewController::onTaskSessionFinish(const QVariantMap& info)
{
    // A finish reported after the test's end must not arm another step.
    if (m_ended)
        return;
    // Kept because the delayed step needs the report after this event has returned.
    m_finishDic = info;
    // One step may be pending at a time: a second finish within the 1000 ms restarts the wait
    // instead of asking for two videos.
    m_stepTimer.cancel();
    m_stepTimer = ReceiverTimer::singleShot(this, NextStepDelayMs, [this] { runNextSessionDelay(); });
}

void NQMediaViewController::onTaskSessionError(const QVariantMap& info)
{
    // The session goes on to store its row and finish; the end says that a
    // video could not be played.
    noteFailure(info.value(QStringLiteral("info")).toString());
}

// Checks m_ended itself because onAnalyzerPlanFinish calls it without a check of its own.
void NQMediaViewController::runNextSession()
{
    if (m_ended)
        return;
    if (NQTaskBaseClass* task = taskObject())
        task->runNextSession();
}

void NQMediaViewController::runNextSessionDelay()
{
    if (m_ended)
        return;
    // Null when the entry is missing or holds another type; the test below then skips the
    // diagnosis.
    const auto report = m_finishDic.value(QStringLiteral("report")).value<std::shared_ptr<NQReportMediaRate>>();
    // In these cases the row gets no serial and no commit here, and the test simply goes on.
    if (NQUtils::IsPrivateWLAN() || !report || !m_analyzerPlan) {
        runNextSession();
        return;
    }
    // The serial: the leading decimal digits of a fresh random identifier
    // (0 when it begins with a letter), saturated to the 32-bit range.
    report->setWsno(Conversions::leadingInt(NQUtils::getRandomUUID()));
    // Committed after the serial is set and before the diagnosis starts, which is given the same
    // serial.
    report->commit();

    // A rate equal to the limit passes. With a limit of 500, "500" goes on to the next video,
    // while "499.9" is cut to 499 and is diagnosed.
    if (Conversions::leadingInt(report->RATE()) >= m_analyzerPlan->getLimt(MediaTaskType)) {
        runNextSession();
        return;
    }
    // This entry also makes the result list non-empty, which is what lets showFinishAlert open the
    // result screen.
    m_analyzerPlan->analyzerResultArray()->append(QStringList{
        QStringLiteral("视频浏览测试诊断"),
        QStringLiteral("目标地址:%1").arg(report->DESNAME()),
        QStringLiteral("当前网络:%1").arg(report->netType()),
    });
    // The next video is not requested here; onAnalyzerPlanFinish does that, so diagnosis and
    // playback do not overlap.
    startAnalyzer(report->DESURL(), report->wsno(), report->DESNAME());
}

// Dereferences m_analyzerPlan, so it may be called only after viewDidLoad has set it and while it
// is not null.
void NQMediaViewController::startAnalyzer(const QString& url, int wsno, const QString& name)
{
    NQDiagnosisOverlay::start(view(), m_hud, *m_analyzerPlan, this, url, wsno, name);
}

void NQMediaViewController::onAnalyzerPlanStart(QObject* plan, const QVariantMap&)
{
    NQDiagnosisOverlay::showStage(m_hud, plan);
}

void NQMediaViewController::onAnalyzerPlanFinish(QObject*, const QVariantMap&)
{
    NQDiagnosisOverlay::hide(view());
    // Resumes the chain that runNextSessionDelay left open; it has no effect once m_ended is set.
    runNextSession();
}

// ---- end ----

void NQMediaViewController::onTaskFinish(const QVariantMap&)
{
    m_ended = true;
    m_stepTimer.cancel();
    // The end title and text are worked out when endRunThen calls back, not at the moment of the
    // finish event.
    endRunThen([this] {
        showEndedState(endTitle(), false);
        showFinishAlert();
    });
}

// The result screen opens only if showEndAlert returns true, the shared list holds entries and
// there is a navigation controller to show it on.
void NQMediaViewController::showFinishAlert()
{
    if (!showEndAlert(endText(FinishedText, FailedText), CloseDelayMs))
        return;
    std::shared_ptr<NQAnalyzerPlan> shared = NQAnalyzerPlan::sharedInstance();
    if (shared && !shared->analyzerResultArray()->isEmpty() && navigationController())
        shared->showAnalyzerView(navigationController());
}

// An empty title means that no stop is on offer, so the tap is ignored.
void NQMediaViewController::onStartButtonClick()
{
    if (!stopItem() || stopItem()->title().isEmpty())
        return;
    // The title set next is not empty and would pass the check above, so disabling the item is
    // what holds back a second tap.
    stopItem()->setEnabled(false);
    stopItem()->setTitle(QStringLiteral("正在取消"));
    // Between two videos the screen may be waiting for its next step or
    // running the diagnosis of the last one: neither goes on after a stop.
    m_stepTimer.cancel();
    NQDiagnosisOverlay::stop(view(), m_analyzerPlan.get(), this);
    // Comes last, so the pending step and the diagnosis are already ended when the base class
    // handles the stop.
    NQBaseViewController::onStartButtonClick();
}

// Covers the gap between onTaskStart and the first onTaskSessionStart, in which showRunningState()
// has not been called yet.
bool NQMediaViewController::startingUp() const
{
    return m_taskStarted && m_isFirstSession && !m_ended;
}

bool NQMediaViewController::testIsRunning() const
{
    return startingUp() || NQBaseViewController::testIsRunning();
}

void NQMediaViewController::stopRunningTest()
{
    if (startingUp()) {
        // No stop item is offered yet: the test ends as its stop ends it.
        cancelRun();
        return;
    }
    NQBaseViewController::stopRunningTest();
}

// Setting m_ended also makes startingUp() false, so the screen no longer counts as starting a
// test.
void NQMediaViewController::stopForCannotRun(const QVariantMap&)
{
    m_ended = true;
    m_stepTimer.cancel();
    m_waitingActivityIndicator->stopAnimating();
}

void NQMediaViewController::onTaskCancel(const QVariantMap&)
{
    // Set before the alert, so a diagnosis finish that arrives later does not ask for another
    // video.
    m_ended = true;
    m_stepTimer.cancel();
    showEndedState(CancelledTitle, false);
    showCancelAlert(QStringLiteral("视频浏览已取消"));
}

void NQMediaViewController::alertViewClickedButtonAtIndex(AlertView*, int)
{
    if (isAutoBack())
        popSelf();
}
