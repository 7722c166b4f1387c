/*
 * Builds the home screen and runs what starts from it: test plans, the daily test-script update,
 * and the registration and authorisation alerts. Work that would delay the first frame is queued
 * behind it, from viewDidLoad for the radio monitor or registration and from viewDidAppear for
 * clean-up, accelerometer and update. Button slots check their preconditions, then hand task codes
 * to plan runners that are kept between runs, and onPlanFinish opens the diagnosis. An update
 * keeps its start time and city in members until a request callback stores them through
 * updateConfigEnded. Alerts come back to shared handlers and are told apart by tag.
 */
#include "ui/measure/home/NQMainViewController.h"

#include "config/NQFtpDownloadConfig.h"
#include "config/NQHttpRateConfig.h"
#include "config/NQPingConfig.h"
#include "config/NQSpeedTestConfig.h"
#include "core/DateTimeUtils.h"
#include "core/DefaultsKeys.h"
#include "core/DeviceInfo.h"
#include "core/NQUtils.h"
#include "engine/NQTaskManager.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ReceiverTimer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Media.h"
#include "platform/services/MessagingService.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Application.h"
#include "platform/ui/BandedFill.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/FirstFrame.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ShareSheet.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "plans/NQAnalyzerPlan.h"
#include "plans/NQMorePlansClass.h"
#include "plans/NQOneKeyPlanClass.h"
#include "plans/NQSilencePlan.h"
#include "radio/NQCellMapRequest.h"
#include "radio/NQCellMapTable.h"
#include "radio/NQCellMonitorParser.h"
#include "radio/NQSignalData.h"
#include "ui/measure/widgets/NQDesignCanvas.h"
#include "ui/measure/widgets/NQDesignScrollView.h"
#include "ui/measure/home/NQMotionManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QtMath>

Q_LOGGING_CATEGORY(lcHome, "plenvix.home")

namespace {

const QString kTitle = QStringLiteral("塔莫兰");
const QString kCompanyName = QStringLiteral("莫尔万塔通信技术有限公司");
const QString kShareText = QStringLiteral("我正在使用洛维克，您也下载试试吧！");
const QUrl kDownloadPage(QStringLiteral("https://plenvix.morvanta.example/download"));

// A button of the home screen drawn as a filled circle or rounded box that
// keeps its shape when the screen scales.
class HomeButton : public QPushButton {
public:
    // Circle is the largest circle that fits, centred; Rounded has a corner radius of half the
    // height, which makes a pill; Tile has an eighth of the height, a grey border and dark text
    // instead of white.
    enum class Shape { Circle, Rounded, Tile };

    HomeButton(const QString& text, Shape shape, const QColor& fill, QWidget* parent)
        : QPushButton(text, parent)
        , m_shape(shape)
        , m_fill(fill)
    {
        setCursor(Qt::PointingHandCursor);
        // Reached by Tab (with the focus mark), not focused by a tap.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // One unit is left free on each side so that the antialiased outline is not cut off at the
        // widget's edge.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        QColor fill = isDown() ? m_fill.darker(120) : m_fill;
        QPainterPath path;
        if (m_shape == Shape::Circle) {
            const qreal d = qMin(r.width(), r.height());
            const QRectF c(r.center().x() - d / 2, r.center().y() - d / 2, d, d);
            QRadialGradient g(c.center(), d / 2);
            g.setColorAt(0.0, fill.lighter(125));
            g.setColorAt(1.0, fill);
            // The outline grows with the button: 148 across gives a pen of about 2.5, while
            // anything below 60 stays at 1. Half of the stroke lies outside the circle, which is
            // why the banded area is widened by the pen width.
            const qreal penWidth = qMax(1.0, d / 60);
            p.setPen(QPen(fill.darker(115), penWidth));
            p.setBrush(g);
            // A gradient disc this size would start Qt's painting threads
            // on the home screen's first frame: drawn in bands instead.
            BandedFill::draw(p, c.adjusted(-penWidth, -penWidth, penWidth, penWidth), [&p, &c] { p.drawEllipse(c); });
        } else {
            // At design size a pill 42 high has a box of 40 and a radius of 20; a tile 60 high has
            // a box of 58 and a radius of 7.25.
            const qreal radius = m_shape == Shape::Rounded ? r.height() / 2 : r.height() / 8;
            path.addRoundedRect(r, radius, radius);
            p.setPen(m_shape == Shape::Tile ? QPen(QColor(0xd1, 0xd1, 0xd6), 1) : Qt::NoPen);
            p.setBrush(fill);
            p.drawPath(path);
        }
        p.setPen(m_shape == Shape::Tile ? QColor(0x1c, 0x1c, 0x1e) : Qt::white);
        p.setFont(font());
        p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, text());
    }

private:
    Shape m_shape;
    QColor m_fill;
};

NQMainViewController::DeviceHooks& deviceHooks()
{
    // Starts with the real device functions, and setDeviceHooks never leaves a member empty, so
    // the hooks are called without a check.
    static NQMainViewController::DeviceHooks hooks = NQMainViewController::defaultDeviceHooks();
    return hooks;
}

// A stored number decides at start between the radio monitor and the registration screen, and
// whether an appearance may run the daily update.
bool hasPhoneNumber()
{
    return !UserDefaults::standard().stringForKey(DefaultsKeys::PhoneNumber).isEmpty();
}

} // namespace

NQMainViewController::DeviceHooks NQMainViewController::defaultDeviceHooks()
{
    DeviceHooks hooks;
    hooks.reachability = [] { return NetworkManagerInfo::reachability(); };
    hooks.startRadioMonitor = [] { NQCellMonitorParser::sharedInstance(); };
    // The parse comes first so that the city reflects the current radio data, and it runs before
    // the lock is taken. The lambda returns by value, so the city is copied while the lock is
    // still held.
    hooks.currentCity = [] {
        NQCellMonitorParser::sharedInstance().parse();
        auto lock = NQSignalData::sharedInstance().lock();
        return NQSignalData::sharedInstance().CITY();
    };
    // Physical pixels, not Qt's logical ones: a 320 x 568 screen with a ratio of 2 gives 640 x
    // 1136, the size shakeLimitForScreenPixels looks for. Without a screen the invalid size
    // matches no special case.
    hooks.screenPixels = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return QSize();
        const qreal ratio = screen->devicePixelRatio();
        return QSize(qRound(screen->size().width() * ratio), qRound(screen->size().height() * ratio));
    };
    return hooks;
}

// An empty member falls back to its default, so a test can replace a single hook, and a set of
// empty hooks restores them all.
void NQMainViewController::setDeviceHooks(const DeviceHooks& hooks)
{
    const DeviceHooks defaults = defaultDeviceHooks();
    DeviceHooks& h = deviceHooks();
    h.reachability = hooks.reachability ? hooks.reachability : defaults.reachability;
    h.startRadioMonitor = hooks.startRadioMonitor ? hooks.startRadioMonitor : defaults.startRadioMonitor;
    h.currentCity = hooks.currentCity ? hooks.currentCity : defaults.currentCity;
    h.screenPixels = hooks.screenPixels ? hooks.screenPixels : defaults.screenPixels;
}

NQMainViewController::NQMainViewController()
{
    setTitle(kTitle);
    // Connected for the object's whole life and not just while the screen shows, because an update
    // can still be running when the application ends with another screen on top.
    connect(&Application::sharedApplication(), &Application::willTerminate, this,
            &NQMainViewController::updateCutShortByEnd);
}

NQMainViewController::~NQMainViewController() = default;

// ---------------------------------------------------------------- layout

void NQMainViewController::loadView()
{
    // In a window shorter than the screen it scrolls.
    auto* scroll = new NQDesignScrollView(DesignHeight);
    scroll->setBackgroundColor(::Appearance::groupedBackgroundColor());
    scroll->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(scroll, &QWidget::customContextMenuRequested, this, &NQMainViewController::showContextMenu);
    NQDesignCanvas* canvas = scroll->canvas();

    // Rectangles and font sizes are in the canvas's design units, where the full width is 320.
    m_locationLabel = new QLabel(canvas);
    m_locationLabel->setObjectName(QStringLiteral("locationLabel"));
    m_locationLabel->setAlignment(Qt::AlignCenter);
    canvas->place(m_locationLabel, QRectF(0, 10, 320, 24), 14);

    m_logoImageView = new QLabel(canvas);
    m_logoImageView->setObjectName(QStringLiteral("logoImageView"));
    m_logoImageView->setAlignment(Qt::AlignCenter);
    // Drawn from the application's icon, which is set just after the first
    // frame.
    QPointer<QLabel> logo = m_logoImageView;
    // The callback holds a guarded pointer, so a label destroyed before the first frame is simply
    // skipped.
    FirstFrame::whenDrawn(canvas, [logo] {
        if (logo)
            logo->setPixmap(QGuiApplication::windowIcon().pixmap(QSize(40, 40)));
    });
    // This area overlaps the top of the round button, which starts at 44; viewWillAppear hides the
    // logo before the screen shows.
    canvas->place(m_logoImageView, QRectF(140, 36, 40, 40));

    const QColor tint = ::Appearance::tintColor();
    // One button's object name, caption and slot. The name repeats the slot's name, so a button
    // can be found by the action it runs.
    struct Action {
        const char* name;
        QString text;
        void (NQMainViewController::*slot)();
    };
    auto makeButton = [this, canvas](const Action& a, HomeButton::Shape shape, const QColor& fill,
                                     const QRectF& rect, qreal fontPixels) {
        auto* button = new HomeButton(a.text, shape, fill, canvas);
        button->setObjectName(QString::fromLatin1(a.name));
        // The slot pointer is copied into the lambda, because the Action may be a temporary that
        // is gone long before the first click.
        connect(button, &QPushButton::clicked, this, [this, slot = a.slot] { (this->*slot)(); });
        canvas->place(button, rect, fontPixels);
        return button;
    };

    makeButton({"onOneKeyBtnClick", QStringLiteral("一键测试"), &NQMainViewController::onOneKeyBtnClick},
               HomeButton::Shape::Circle, tint, QRectF(85, 44, 150, 150), 24);
    makeButton({"onNetworkTestBtnClick", QStringLiteral("FTP测试"), &NQMainViewController::onNetworkTestBtnClick},
               HomeButton::Shape::Rounded, QColor(0x34, 0xa8, 0x53), QRectF(20, 210, 135, 42), 16);
    makeButton({"networkSpeedTestAction", QStringLiteral("网速测试"), &NQMainViewController::networkSpeedTestAction},
               HomeButton::Shape::Rounded, QColor(0xff, 0x95, 0x00), QRectF(165, 210, 135, 42), 16);

    const QList<Action> tiles = {
        {"CurrentNetworkAction", QStringLiteral("当前网络"), &NQMainViewController::CurrentNetworkAction},
        {"FunctionEntryAction", QStringLiteral("功能入口"), &NQMainViewController::FunctionEntryAction},
        {"FunctionConfigAction", QStringLiteral("业务配置"), &NQMainViewController::FunctionConfigAction},
        {"SystemSettingsAction", QStringLiteral("系统设置"), &NQMainViewController::SystemSettingsAction},
        {"feedbackAction", QStringLiteral("投诉建议"), &NQMainViewController::feedbackAction},
        {"bsMapButtonAction", QStringLiteral("手机信息"), &NQMainViewController::bsMapButtonAction},
        {"share", QStringLiteral("分享"), &NQMainViewController::share},
    };
    for (int i = 0; i < tiles.size(); ++i) {
        // Four tiles to a row, 75 apart and 70 wide, which leaves gaps of 5. Index 5 falls in
        // column 1 of row 1: x is 12 + 75 = 87 and y is 270 + 68 = 338.
        const qreal x = 12 + (i % 4) * 75;
        const qreal y = 270 + (i / 4) * 68;
        makeButton(tiles[i], HomeButton::Shape::Tile, Qt::white, QRectF(x, y, 70, 60), 14);
    }

    m_deviceInfoTextView = new TextView(canvas);
    m_deviceInfoTextView->setObjectName(QStringLiteral("deviceInfoTextView"));
    m_deviceInfoTextView->setEditable(false);
    m_deviceInfoTextView->setFrameShape(QFrame::NoFrame);
    m_deviceInfoTextView->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
    canvas->place(m_deviceInfoTextView, QRectF(12, 410, 296, 50), 12);

    m_companyLabel = new QLabel(kCompanyName, canvas);
    m_companyLabel->setObjectName(QStringLiteral("companyLabel"));
    m_companyLabel->setAlignment(Qt::AlignCenter);
    canvas->place(m_companyLabel, QRectF(0, 466, 320, 16), 11);
    m_rightLabel = new QLabel(QStringLiteral("版权所有"), canvas);
    m_rightLabel->setObjectName(QStringLiteral("rightLabel"));
    m_rightLabel->setAlignment(Qt::AlignCenter);
    canvas->place(m_rightLabel, QRectF(0, 484, 320, 16), 11);

    setView(scroll);
}

// ------------------------------------------------------------ life cycle

void NQMainViewController::viewDidLoad()
{
    NQLogUploadViewController::viewDidLoad();
    refreshLocationLabel();

    // Made here but left at rest. The first start comes after the first frame, from viewDidAppear,
    // and the calls that use the manager check for null because they may come before this point.
    m_motionManager = new NQMotionManager(this);
    m_motionManager->setAccelerometerUpdateInterval(0.1);

    Application& app = Application::sharedApplication();
    connect(&app, &Application::didEnterBackground, this, &NQMainViewController::applicationWillResignActive);
    connect(&app, &Application::willEnterForeground, this, &NQMainViewController::applicationDidBecomeActive);

    // The radio monitor and the registration screen (which slides up over
    // this one) are not part of the application's first frame: they start
    // just after it.
    FirstFrame::whenDrawn(this, [this] {
        if (hasPhoneNumber())
            startRadioMonitor();
        else
            presentRegistration();
    });

    // A number stored by any screen changes the location shown here, so the label follows the
    // defaults. This class writes to them too, so notificationAction must not store anything
    // itself or it could set itself off again.
    NotificationCenter::defaultCenter().addObserver(this, UserDefaults::DidChangeNotification,
                                                    [this](const Notification&) { notificationAction(); });
}

void NQMainViewController::viewWillAppear(bool animated)
{
    NQLogUploadViewController::viewWillAppear(animated);
    if (m_companyLabel)
        m_companyLabel->setHidden(true);
    if (m_rightLabel)
        m_rightLabel->setHidden(true);
    if (m_logoImageView)
        m_logoImageView->setHidden(true);
    setTitle(kTitle);
    if (m_companyLabel)
        m_companyLabel->setText(kCompanyName);
    setDeviceInfo();
}

// Runs at each appearance, so all of it has to bear repeating: updateConfig returns at once while
// an update runs or when today's is already stored.
void NQMainViewController::viewDidAppear(bool animated)
{
    NQLogUploadViewController::viewDidAppear(animated);
    // At start the window shows first; the clean-up, the accelerometer and
    // the test-script request follow just after its first frame.
    FirstFrame::whenDrawn(this, [this] {
        deleteUploadedReportBeforeToday();
        // A screen presented over this one in the meantime (the
        // registration) keeps the accelerometer resting.
        if (isAppeared())
            startAccelerometer();
        // Without a stored number the update waits. The number prompt calls updateConfig itself
        // once a number is accepted, and a later appearance tries again.
        if (hasPhoneNumber())
            updateConfig();
    });
}

void NQMainViewController::viewDidDisappear(bool animated)
{
    NQLogUploadViewController::viewDidDisappear(animated);
    // Keeps a shake made on another screen from reaching this one; the next appearance starts the
    // readings again.
    if (m_motionManager)
        m_motionManager->stopAccelerometerUpdates();
}

void NQMainViewController::refreshLocationLabel()
{
    if (m_locationLabel)
        m_locationLabel->setText(QStringLiteral("💡 手机归属地:%1 💡").arg(NQUtils::getPhoneLocationCity()));
}

void NQMainViewController::notificationAction()
{
    refreshLocationLabel();
}

void NQMainViewController::startRadioMonitor()
{
    deviceHooks().startRadioMonitor();
}

// ------------------------------------------------------------ navigation

Storyboard* NQMainViewController::mainStoryboard() const
{
    // The storyboard this controller came from is preferred; a controller made in code gets the
    // main one. The result is therefore never null, and callers use it unchecked.
    if (Storyboard* board = storyboard())
        return board;
    return &Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
}

// Returns the screen it pushed, or null when the identifier is unknown, there is no navigation
// controller or the screen could not be made. The first two are checked before anything is built.
// The screen is already pushed on return, so feedbackAction and FunctionConfigAction, which must
// set theirs up beforehand, do the steps themselves.
std::shared_ptr<ViewController> NQMainViewController::pushScreen(const QString& identifier)
{
    Storyboard* board = mainStoryboard();
    if (!board->hasViewController(identifier)) {
        qCInfo(lcHome) << "home: no screen" << identifier << "in the storyboard; nothing opened";
        return nullptr;
    }
    NavigationController* navigation = navigationController();
    if (!navigation) {
        qCInfo(lcHome) << "home: not in a navigation controller; cannot open" << identifier;
        return nullptr;
    }
    std::shared_ptr<ViewController> screen = board->instantiateViewControllerWithIdentifier(identifier);
    if (!screen)
        return nullptr;
    navigation->pushViewController(screen, true);
    return screen;
}

// Presented over the home screen and not pushed, so it needs no navigation controller. While it
// covers this screen, the isAppeared check in viewDidAppear leaves the accelerometer off.
void NQMainViewController::presentRegistration()
{
    Storyboard* board = mainStoryboard();
    const QString identifier = QStringLiteral("RegisterNVCID");
    if (!board->hasViewController(identifier)) {
        qCInfo(lcHome) << "home: no screen" << identifier << "in the storyboard; registration not shown";
        return;
    }
    std::shared_ptr<ViewController> registration = board->instantiateViewControllerWithIdentifier(identifier);
    if (registration)
        presentViewController(registration, true, [] {});
}

void NQMainViewController::feedbackAction()
{
    Storyboard* board = mainStoryboard();
    if (!board->hasViewController(QStringLiteral("NQIssueViewController"))) {
        qCInfo(lcHome) << "home: no screen NQIssueViewController in the storyboard; nothing opened";
        return;
    }
    std::shared_ptr<ViewController> form = board->instantiateViewControllerWithIdentifier(QStringLiteral("NQIssueViewController"));
    if (!form || !navigationController())
        return;
    // Passed as a property, so the form's class need not be known here. The cast fixes the type
    // inside the variant to QObject*; prepareForSegue uses the same name and type, so the form
    // gets the same delegate whichever way it is opened. It is set before the push so that it is
    // in place when the form appears.
    form->setProperty("delegate", QVariant::fromValue(static_cast<QObject*>(this)));
    navigationController()->pushViewController(form, true);
}

void NQMainViewController::FunctionConfigAction()
{
    Storyboard* board = mainStoryboard();
    const QString identifier = QStringLiteral("NQConfigMainViewController");
    if (!board->hasViewController(identifier) || !navigationController()) {
        qCInfo(lcHome) << "home: no screen" << identifier << "in the storyboard; nothing opened";
        return;
    }
    std::shared_ptr<ViewController> config = board->instantiateViewControllerWithIdentifier(identifier);
    if (!config)
        return;
    config->setTitle(QStringLiteral("业务配置"));
    // The configuration screen's own "update" action fetches the test script.
    auto* update = new BarButtonItem(QStringLiteral("更新配置"), config.get());
    // A guarded pointer and not the shared one: a shared pointer held by a connection that lives
    // as long as the screen would keep the screen alive for good.
    QPointer<ViewController> target = config.get();
    // The action is called by name through Qt's meta-object system, so the configuration screen
    // must offer it as a slot or invokable method without arguments. Renaming it there still
    // compiles and shows up only as this warning.
    connect(update, &BarButtonItem::triggered, config.get(), [target] {
        if (target && !QMetaObject::invokeMethod(target.data(), "onBarButtonItemClick"))
            qCWarning(lcHome) << "home: the configuration screen has no onBarButtonItemClick";
    });
    config->navigationItem()->setRightBarButtonItem(update);
    navigationController()->pushViewController(config, true);
}

// Opens the AttachmentVCID screen and not the map; the map's segue is performed by
// authSuccessFeature.
void NQMainViewController::bsMapButtonAction()
{
    pushScreen(QStringLiteral("AttachmentVCID"));
}

void NQMainViewController::SystemSettingsAction()
{
    pushScreen(QStringLiteral("SystemSettingsVID"));
}

void NQMainViewController::CurrentNetworkAction()
{
    pushScreen(QStringLiteral("CurrentNetworkVID"));
}

void NQMainViewController::FunctionEntryAction()
{
    pushScreen(QStringLiteral("FunctionEntryVID"));
}

void NQMainViewController::prepareForSegue(StoryboardSegue& segue, const QVariant& sender)
{
    NQLogUploadViewController::prepareForSegue(segue, sender);
    // Only this segue gets the delegate; others pass through with the base class's handling alone.
    if (segue.identifier() == QLatin1String("IssueSegue") && segue.destinationViewController())
        segue.destinationViewController()->setProperty("delegate", QVariant::fromValue(static_cast<QObject*>(this)));
}

void NQMainViewController::share()
{
    ShareItems items;
    items.text = kShareText;
    items.image = QGuiApplication::windowIcon().pixmap(QSize(120, 120)).toImage();
    items.url = kDownloadPage;
    // The messaging service's activities first; of the sheet's own only
    // opening the link stays.
    auto* sheet = new ShareSheet(items, MessagingService::sharedInstance().shareActivities(), this);
    // No copying or saving of the picture: the link is what is shared.
    sheet->setExcludedActivityTypes({ShareSheet::CopyActivityType, ShareSheet::SaveImageActivityType});
    QPointer<ShareSheet> guard = sheet;
    // The completion belongs to the sheet it removes, so the deletion is put off until the sheet's
    // own code has returned. The sheet is also a child of this screen and may already be gone,
    // hence the guard.
    sheet->setCompletion([guard](const QString&, bool) {
        if (guard)
            guard->deleteLater();
    });
    sheet->show(view());
}

// ------------------------------------------------------------ plans

void NQMainViewController::onOneKeyBtnClick()
{
    // The table is checked before the network, so a tester without a configuration is told to
    // update it even when offline. The network check shows its own alert.
    NQHttpRateConfig rateTargets;
    if (rateTargets.rowCount() <= 0) {
        showAlert(new AlertView(QString(), QStringLiteral("请先更新业务配置"), nullptr, QStringLiteral("确定")));
        return;
    }
    if (!isNetworkActive())
        return;
    startOneKeyPlan();
}

void NQMainViewController::onNetworkTestBtnClick()
{
    if (!isNetworkActive())
        return;
    startFtpPlan();
}

void NQMainViewController::networkSpeedTestAction()
{
    // The speed test runs the targets of its own table, which the test
    // script fills; without one the plan would end at once without a
    // screen, so the tester is told to update the configuration instead.
    if (NQSpeedTestConfig().groupCount() <= 0) {
        qCInfo(lcHome) << "home: the test script has no speed-test targets; speed test not started";
        showAlert(new AlertView(QString(), QStringLiteral("请先更新业务配置"), nullptr, QStringLiteral("确定")));
        return;
    }
    startSpeedPlan();
}

// Made on first use and kept as a child of this screen. The one-key plan and the FTP test share
// this runner, so whichever starts must empty the task list first.
NQOneKeyPlanClass* NQMainViewController::oneKeyPlanClass()
{
    if (!m_oneKeyPlanClass)
        m_oneKeyPlanClass = new NQOneKeyPlanClass(this);
    return m_oneKeyPlanClass;
}

NQMorePlansClass* NQMainViewController::morePlanClass()
{
    if (!m_morePlanClass)
        m_morePlanClass = new NQMorePlansClass(this);
    return m_morePlanClass;
}

// Shares its member with startSilencePlanRun, which replaces the runner, so a pointer obtained
// here must not be kept across a silent run.
NQSilencePlan* NQMainViewController::silencePlanClass()
{
    if (!m_silencePlanClass)
        m_silencePlanClass = new NQSilencePlan(this);
    return m_silencePlanClass;
}

void NQMainViewController::startOneKeyPlan()
{
    NQOneKeyPlanClass* runner = oneKeyPlanClass();
    // A fresh diagnosis runner: this plan's diagnoses start an empty list.
    NQAnalyzerPlan::sharedInstanceInit();
    runner->setDelegate(this);
    // Drops whatever the previous run left on the shared runner, which may have been the FTP
    // test's tasks.
    runner->clearAllTask();
    for (int code : {8, 4, 10})
        runner->addTaskWithType(code);
    runner->setDelegate(this);
    runner->runPlan();
}

void NQMainViewController::startFtpPlan()
{
    NQOneKeyPlanClass* runner = oneKeyPlanClass();
    runner->setDelegate(this);
    // Without this, codes 8, 4 and 10 left by a one-key run could run again ahead of the two FTP
    // tasks.
    runner->clearAllTask();
    runner->addTaskWithType(2);
    runner->addTaskWithType(1);
    runner->runPlan();
}

void NQMainViewController::startSpeedPlan()
{
    NQMorePlansClass* runner = morePlanClass();
    runner->clearAllTask();
    runner->setDelegate(this);
    runner->addTaskWithType(7);
    runner->runPlan();
}

// Each silent run gets a new runner instead of a cleared one. The old one is deleted later, as it
// may still be inside a call. No delegate is set here, unlike in the other starts, since a silent
// run is not meant to open a diagnosis.
void NQMainViewController::startSilencePlanRun()
{
    if (m_silencePlanClass)
        m_silencePlanClass->deleteLater();
    m_silencePlanClass = new NQSilencePlan(this);
    m_silencePlanClass->clearAllTask();
    for (int code : {3, 5, 4, 8, 9, 1, 2})
        m_silencePlanClass->addTaskWithType(code);
    m_silencePlanClass->runPlan();
}

// Opens the diagnosis after a plan, provided that the one-key runner sent the call, IsPrivateWLAN
// is false, there is at least one result and a navigation controller can show it. The sender's
// type is the filter; the finish details passed along are not used.
void NQMainViewController::onPlanFinish(QObject* plan, const QVariantMap&)
{
    // The one-key plan and the FTP test both run on the one-key runner.
    if (!qobject_cast<NQOneKeyPlanClass*>(plan) || NQUtils::IsPrivateWLAN())
        return;
    // Held as a shared pointer so that the analyzer outlives this call even if a new one-key plan
    // replaces the shared instance meanwhile.
    const std::shared_ptr<NQAnalyzerPlan> analyzer = NQAnalyzerPlan::sharedInstance();
    const auto results = analyzer ? analyzer->analyzerResultArray() : nullptr;
    if (results && !results->isEmpty() && navigationController())
        analyzer->showAnalyzerView(navigationController());
}

// Also tells the tester when there is no network, so callers just return on false. Wi-Fi and
// cellular both count; true means that a connection exists, not that a test server answers.
bool NQMainViewController::isNetworkActive()
{
    if (deviceHooks().reachability() != NetworkReachability::NotReachable)
        return true;
    showAlert(new AlertView(QStringLiteral("网络错误，请检查网络设置。"), QString(), this, QStringLiteral("确定")));
    return false;
}

void NQMainViewController::startSilencePlan()
{
    // The order matters: without ping targets the condition stops before isNetworkActive, whose
    // alert would otherwise appear for a run that could not start anyway.
    NQPingConfig pingTargets;
    if (pingTargets.rowCount() <= 0 || !isNetworkActive())
        return;
    startSilencePlanRun();
}

// ------------------------------------------------------------ daily work

void NQMainViewController::deleteUploadedReportBeforeToday()
{
    NQTaskManager task;
    task.deleteUploadedReportBeforeToday();
}

// Fetches the test script at most once per calendar day. From here until updateConfigEnded,
// m_updateStartedAt is valid and marks an update whose outcome is still to be stored.
void NQMainViewController::updateConfig()
{
    // One update at a time: an appearance while it runs waits for its outcome.
    if (m_configRequest && m_configRequest->isRunning())
        return;
    const UserDefaults& defaults = UserDefaults::standard();
    const QDateTime last = defaults.objectForKey(DefaultsKeys::UpdateConfigDate).toDateTime();
    const QString city = deviceHooks().currentCity();
    const QDateTime now = QDateTime::currentDateTime();
    // Calendar days are compared, not elapsed hours: an update at 23:50 does not hold back one at
    // 00:10. A missing or unreadable date is invalid and counts as never updated. Because the test
    // is for equality, a stored date in the future does not block updates either.
    if (last.isValid() && DateTimeUtils::getYearMonthDayFromDate(last) == DateTimeUtils::getYearMonthDayFromDate(now))
        return;
    // The date (with the city) is stored once the update has told its
    // outcome, success or failure, so a failed update is not repeated
    // today. An update that never told one (the application killed, a
    // crash, a power cut, or an end of the application while it waits)
    // leaves the date as it was and the next start runs it again.
    m_updateStartedAt = now;
    // The city is kept from the start, so the one stored later belongs to the place where the
    // update began, even if the phone has moved since.
    m_updateCity = city;
    m_updateCutShort = false;

    // Where there is a navigation controller, its view is covered, so the overlay lies over the
    // bar as well as over this screen.
    QWidget* over = navigationController() ? navigationController()->view() : view();
    ProgressHUD* overlay = ProgressHUD::showHUDAddedTo(over, true);
    overlay->setLabelText(QStringLiteral("正在更新测试脚本，请稍后。"));
    setHud(overlay);

    // The check at the top has ruled out a running request, so only a finished one is replaced
    // here. It is deleted later in case one of its own calls is still on the stack.
    if (m_configRequest)
        m_configRequest->deleteLater();
    m_configRequest = new NQSessionConfigRequest(this);
    // The delegate, the start time, the flag and the overlay are all in place before start(), so
    // even an outcome told from within that call is handled in full.
    m_configRequest->setDelegate(this);
    m_configRequest->start();
}

void NQMainViewController::updateCutShortByEnd()
{
    // An outcome heard after the application's end began (a lookup or an
    // exchange dropped by the end itself fails the update) is no outcome of
    // the day's update: the next start runs it again. A stored script is
    // not touched.
    if (!m_configRequest || !m_configRequest->isRunning())
        return;
    // Only raises a flag. When the dropped request then reports its failure, updateConfigEnded
    // sees the flag and stores no date; the next updateConfig clears it.
    m_updateCutShort = true;
    qCInfo(lcHome) << "the test script update was cut short by the end; the next start runs it again";
}

// The common end of success, failure and timeout: stores the day unless the update was cut short,
// then takes the overlay down in either case.
void NQMainViewController::updateConfigEnded()
{
    // The start time is stored, not the time of the outcome: an update begun at 23:59 and finished
    // at 00:01 counts for the earlier day, so the next appearance fetches again.
    if (!m_updateCutShort && m_updateStartedAt.isValid()) {
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setObject(m_updateStartedAt, DefaultsKeys::UpdateConfigDate);
        defaults.setString(m_updateCity, DefaultsKeys::UpdateConfigCity);
    }
    // An invalid time means that nothing is waiting, so a second outcome for the same update could
    // not store the date again.
    m_updateStartedAt = QDateTime();
    if (ProgressHUD* overlay = hud()) {
        overlay->setLabelText(QString());
        overlay->hide(true);
    }
}

// Fetches the script only while the FTP download table is empty. The request has no delegate, so
// its outcome shows no overlay and stores no date, and it does not count as the day's update.
void NQMainViewController::downloadConfig()
{
    NQFtpDownloadConfig ftpTargets;
    if (ftpTargets.rowCount() > 0)
        return;
    auto* request = new NQSessionConfigRequest(this);
    request->start();
}

// Nothing is left to do here, since updateConfig puts the overlay up before it starts the request.
void NQMainViewController::onSessionConfigRequestStart() {}

void NQMainViewController::onSessionConfigRequestSuccess()
{
    updateConfigEnded();
}

void NQMainViewController::onSessionConfigRequestFailed()
{
    updateConfigEnded();
}

void NQMainViewController::onSessionConfigRequestTimeout()
{
    updateConfigEnded();
}

// ------------------------------------------------------------ shake

double NQMainViewController::shakeLimitForScreenPixels(const QSize& pixels)
{
    // The match is exact and for portrait only: 1136 x 640 gets the general limit.
    return pixels == QSize(640, 1136) ? kShakeLimitTallPhone : kShakeLimit;
}

// Called after an appearance, on return to the foreground and after a dismissed alert, so it can
// come while readings already run. The handler is guarded because a reading may arrive after this
// screen is gone.
void NQMainViewController::startAccelerometer()
{
    if (!m_motionManager)
        return;
    QPointer<NQMainViewController> self = this;
    m_motionManager->startAccelerometerUpdates([self](double x, double y, double z) {
        if (self)
            self->outputAccelertionData(x, y, z);
    });
}

void NQMainViewController::outputAccelertionData(double x, double y, double z)
{
    // The length of the vector, so the direction of the shake does not matter: (1, 2, 2) gives 3.
    // A value equal to the limit is not yet a shake.
    const double magnitude = std::sqrt(x * x + y * y + z * z);
    if (magnitude <= shakeLimitForScreenPixels(deviceHooks().screenPixels()))
        return;
    // One shake spans many readings; stopping at the first that passes the limit reports it once.
    // Nothing here starts the readings again, that is left to the next startAccelerometer call.
    if (m_motionManager)
        m_motionManager->stopAccelerometerUpdates();
    // Posted and not called, so that shakeEvent runs on the main thread and outside the sensor's
    // callback.
    MainThread::post(this, [this] { shakeEvent(); });
}

void NQMainViewController::shakeEvent() {}

// Connected to didEnterBackground, despite its name, so it follows the application going to the
// background and not a mere loss of focus.
void NQMainViewController::applicationWillResignActive()
{
    if (m_motionManager)
        m_motionManager->stopAccelerometerUpdates();
}

void NQMainViewController::applicationDidBecomeActive()
{
    startAccelerometer();
}

void NQMainViewController::showContextMenu(const QPoint& at)
{
    // Where no accelerometer can be read, the shake is one menu entry away.
    QPointer<NQMainViewController> self = this;
    PopupMenu::showAtPoint(view(), at, {{QStringLiteral("摇一摇"), QIcon()}}, [self](int index) {
        if (self && index == 0)
            self->shakeEvent();
    });
}

void NQMainViewController::playShakeSound()
{
    // QFile reads a resource as ":/sounds/shake.wav" but a URL needs "qrc:/sounds/shake.wav";
    // putting "qrc" in front turns one form into the other. Without the resource the call ends
    // silently.
    const QString path = QStringLiteral(":/sounds/shake.wav");
    if (!QFile::exists(path))
        return;
    Media::playSound(this, QUrl(QStringLiteral("qrc") + path), 2);
}

// ------------------------------------------------------------ alerts

void NQMainViewController::showAlert(AlertView* alert)
{
    alert->show();
    // The alerts of this class are shown through here so that one with this screen as its delegate
    // rests the accelerometer until alertViewDidDismissWithButtonIndex starts it again. An alert
    // with a null delegate leaves the readings as they are.
    if (alert->delegate() == this)
        didPresentAlertView(alert);
}

void NQMainViewController::didPresentAlertView(AlertView*)
{
    if (m_motionManager)
        m_motionManager->stopAccelerometerUpdates();
}

void NQMainViewController::alertViewDidDismissWithButtonIndex(AlertView*, int)
{
    startAccelerometer();
}

// A null entry marks the first prompt and gives no message. Any other string, even an empty one,
// is a refused entry and is quoted in the message.
void NQMainViewController::showPhoneNumberPrompt(const QString& invalidEntry)
{
    const QString message = invalidEntry.isNull() ? QString()
                                                  : QStringLiteral("无效手机号(%1)，请重新输入。").arg(invalidEntry);
    auto* prompt = new AlertView(QStringLiteral("请输入本机号码"), message, this, QStringLiteral("确定"));
    prompt->setAlertViewStyle(AlertView::Style::PlainTextInput);
    if (TextField* field = prompt->textFieldAtIndex(0))
        field->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    prompt->setTag(kPhoneNumberPromptTag);
    showAlert(prompt);
}

// Sorts the answers by the alert's tag. Alerts without a case here, such as the network error or
// the feature authorisation, just close.
void NQMainViewController::alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex)
{
    switch (alertView->tag()) {
    case kPhoneNumberPromptTag: {
        TextField* field = alertView->textFieldAtIndex(0);
        const QString number = field ? field->text() : QString();
        if (DateTimeUtils::isMobileNumber(number)) {
            // Stored before the two calls below, which make up for the start that viewDidLoad and
            // viewDidAppear skipped while there was no number.
            UserDefaults::standard().setString(number, DefaultsKeys::PhoneNumber);
            startRadioMonitor();
            updateConfig();
        } else {
            // Asked again once this alert is gone.
            QPointer<NQMainViewController> self = this;
            // A null text is replaced by a non-null one, as showPhoneNumberPrompt would otherwise
            // take the blank entry for a first prompt and leave out the message.
            ReceiverTimer::singleShot(this, 0, [self, number] {
                if (self)
                    self->showPhoneNumberPrompt(number.isNull() ? QStringLiteral("") : number);
            });
        }
        break;
    }
    case kDeviceAuthTag:
        // Ends the application whichever button was pressed. It only asks the event loop to
        // return, so this handler still runs to its end.
        QCoreApplication::exit(0);
        break;
    case kRegistFailedTag:
        // Index 0 is the button that continues the registration; the other one leaves it for later
        // and needs no action.
        if (buttonIndex == 0)
            ReceiverTimer::singleShot(this, kRegistRetryDelayMs, [this] { RegistThreadFunc(); });
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------ authorisation

void NQMainViewController::isAuth()
{
    const bool reachable = deviceHooks().reachability() != NetworkReachability::NotReachable;
    if (ProgressHUD* overlay = hud())
        overlay->hide(true);
    if (reachable) {
        // The result travels as text, in the form authSuccess takes, and is posted so that this
        // function has returned before an alert or the radio monitor comes up.
        MainThread::post(this, [this] { authSuccess(QStringLiteral("1")); });
        return;
    }
    auto* alert = new AlertView(QStringLiteral("授权失败"), QStringLiteral("请确认手机网络是否连接"), this, QStringLiteral("确定"));
    alert->setTag(kDeviceAuthTag);
    showAlert(alert);
}

void NQMainViewController::authSuccess(const QString& result)
{
    // Text that is empty or not a number converts to 0, so an unreadable result takes the refusal
    // path.
    if (result.toInt() != 0) {
        if (hasPhoneNumber())
            startRadioMonitor();
        else
            showPhoneNumberPrompt();
        return;
    }
    auto* alert = new AlertView(QStringLiteral("未注册(请在服务器增加授权)"), DeviceInfo::getImei(), this, QStringLiteral("确定"));
    // This tag makes the alert's button end the application; the feature alerts use
    // kFeatureAuthTag, which only closes them.
    alert->setTag(kDeviceAuthTag);
    showAlert(alert);
}

void NQMainViewController::isAuthFeature()
{
    const bool reachable = deviceHooks().reachability() != NetworkReachability::NotReachable;
    if (!reachable) {
        if (ProgressHUD* overlay = hud())
            overlay->hide(true);
        auto* alert = new AlertView(QStringLiteral("授权失败"), QStringLiteral("请确认手机网络是否连接"), this, QStringLiteral("确定"));
        alert->setTag(kFeatureAuthTag);
        showAlert(alert);
        return;
    }
    // The answer is the call's return value, so the overlay stays up until it is known, and the
    // request need not outlive this function.
    NQCellMapRequest request;
    const bool authorised = request.isUserAuth();
    if (ProgressHUD* overlay = hud())
        overlay->hide(true);
    MainThread::post(this, [this, authorised] { authSuccessFeature(QString::number(authorised ? 1 : 0)); });
}

void NQMainViewController::authSuccessFeature(const QString& result)
{
    if (result.toInt() != 0) {
        // Authorisation alone does not open the map: it also needs cell data already stored on the
        // device, otherwise the tester is sent to the settings to download it.
        NQCellMapTable table;
        if (table.isHasCellData()) {
            performSegueWithIdentifier(QStringLiteral("BSMapSegue"));
            return;
        }
        showAlert(new AlertView(QStringLiteral("当前没有基站地图数据，请先到系统设置中下载。"), QString(), nullptr,
                                QStringLiteral("确定")));
        return;
    }
    auto* alert = new AlertView(QStringLiteral("该功能未授权(请在服务器增加授权)"), DeviceInfo::getImei(), this,
                                QStringLiteral("确定"));
    alert->setTag(kFeatureAuthTag);
    showAlert(alert);
}

// ------------------------------------------------------------ registration upload

void NQMainViewController::onLogUploadStart() {}

// What goes under RegistDate is the text "YES" and not a date, so code reading that key must not
// parse it as one.
void NQMainViewController::onLogUploadSuccess()
{
    showAlert(new AlertView(QStringLiteral("注册成功"), QString(), nullptr, QStringLiteral("确定")));
    // A registration delivers the tester's record; it says nothing about the
    // stored results, which stay pending for the next report upload.
    UserDefaults::standard().setString(QStringLiteral("YES"), DefaultsKeys::RegistDate);
}

// The button order is tied to alertViewClickedButtonAtIndex, where index 0 retries after
// kRegistRetryDelayMs. With the two swapped, choosing to register later would start the retry.
void NQMainViewController::onLogUploadFailed()
{
    auto* alert = new AlertView(QStringLiteral("注册失败"), QStringLiteral("是否继续注册或者以后在系统设置中手动注册？"), this,
                                QStringLiteral("继续注册"), {QStringLiteral("稍后注册")});
    alert->setTag(kRegistFailedTag);
    showAlert(alert);
}

void NQMainViewController::onLogUploadTimeout()
{
    // Treated as a failure, so the tester gets the same choice between retrying and registering
    // later.
    onLogUploadFailed();
}

// The reply is judged by its text alone: one that contains 200 is reported as a success, and an
// empty one as a failure.
void NQMainViewController::onReportUploadFinished(const QString& replyText)
{
    auto* alert = new AlertView(QString(),
                                replyText.contains(QLatin1String("200")) ? QStringLiteral("测试报告上传成功")
                                                                         : QStringLiteral("测试报告上传失败"),
                                nullptr, QStringLiteral("确定"));
    // The alert has no delegate, so this tag is not looked at by alertViewClickedButtonAtIndex and
    // cannot be mistaken for one of its cases.
    alert->setTag(1);
    showAlert(alert);
}

void NQMainViewController::NQIssueViewControllerUpload()
{
    // The upload starts 300 ms later and not within the caller's own call, which can return first.
    // The timer is tied to this screen as its receiver.
    ReceiverTimer::singleShot(this, 300, [this] { ReportUploadThreadFunc(); });
}
