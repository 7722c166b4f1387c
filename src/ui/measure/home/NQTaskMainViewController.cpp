/*
 * Draws the test menu on a design canvas and turns a tap into one of two outcomes: pushing the
 * test-type pages for a type code, or running a single task at once on the on-demand runner. The
 * slots behind the test entries only pick a target count, an outcome and a code; start() then
 * applies the shared checks. The speed-test banner and the indoor entry push their screens without
 * asking for targets or network. The advanced row is built with the rest, and its visibility is
 * decided again at each appearance.
 */
#include "ui/measure/home/NQTaskMainViewController.h"

#include "config/NQDnsConfig.h"
#include "config/NQFtpConfig.h"
#include "config/NQHttpConfig.h"
#include "config/NQHttpRateConfig.h"
#include "config/NQPingConfig.h"
#include "config/NQTraceRouteConfig.h"
#include "core/NQUtils.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/FocusMark.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/StoryboardSegue.h"
#include "plans/NQActivePlanClass.h"
#include "plans/NQMorePlansClass.h"
#include "ui/measure/widgets/NQDesignCanvas.h"
#include "ui/measure/widgets/NQDesignScrollView.h"
#include "ui/measure/live/NQFtpViewController.h"
#include "ui/measure/home/NQInternetReachability.h"
#include "ui/measure/home/NQSeedTypeSelectionTableViewController.h"
#include "ui/measure/home/NQTaskSessionPagesViewController.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

Q_LOGGING_CATEGORY(lcTestMenu, "plenvix.testmenu")

namespace {

// An entry of the menu: a round coloured badge with a short mark.
class EntryButton : public QPushButton {
public:
    EntryButton(const QString& mark, const QColor& fill, QWidget* parent)
        : QPushButton(mark, parent)
        , m_fill(fill)
    {
        setCursor(Qt::PointingHandCursor);
        // Reached by Tab (with the focus mark), not focused by a tap.
        setFocusPolicy(Qt::TabFocus);
        // The mark rings the round badge.
        setProperty(FocusMark::RadiusProperty, -1);
    }

protected:
    // Paints the whole button without calling the base class, so the pressed state has to be drawn
    // here too.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The smaller side keeps the badge round in a button that is not square, and the 2 taken
        // off leaves room for the smoothed edge: 50 by 50 gives a circle of 48 starting at (1, 1).
        const qreal d = qMin(width(), height()) - 2;
        const QRectF circle((width() - d) / 2, (height() - d) / 2, d, d);
        QRadialGradient gradient(circle.center(), d / 2);
        // Both gradient stops derive from this colour, so the whole badge darkens while it is held
        // down.
        const QColor fill = isDown() ? m_fill.darker(120) : m_fill;
        gradient.setColorAt(0.0, fill.lighter(120));
        gradient.setColorAt(1.0, fill);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawEllipse(circle);
        p.setPen(Qt::white);
        p.setFont(font());
        p.drawText(circle, Qt::AlignCenter, text());
    }

private:
    QColor m_fill;
};

// The banner entry of the speed test.
class BannerButton : public QPushButton {
public:
    BannerButton(const QString& text, QWidget* parent)
        : QPushButton(text, parent)
    {
        setCursor(Qt::PointingHandCursor);
        // Reached by Tab like the entries below it, not focused by a tap;
        // the mark follows its pill shape.
        setFocusPolicy(Qt::TabFocus);
        setProperty(FocusMark::RadiusProperty, -1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the smoothed edge inside the widget. With a height of 44 the
        // shape is 43 high, and the corner radius of 21.5 turns both ends into half circles.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QLinearGradient gradient(r.topLeft(), r.topRight());
        const QColor left = isDown() ? QColor(0xe0, 0x80, 0x00) : QColor(0xff, 0x95, 0x00);
        gradient.setColorAt(0.0, left);
        gradient.setColorAt(1.0, left.lighter(115));
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(Qt::white);
        p.setFont(font());
        p.drawText(r, Qt::AlignCenter, text());
    }
};

} // namespace

NQTaskMainViewController::NQTaskMainViewController()
{
    setTitle(QStringLiteral("功能入口"));
}

NQTaskMainViewController::~NQTaskMainViewController() = default;

void NQTaskMainViewController::loadView()
{
    // In a window shorter than the menu it scrolls.
    auto* scroll = new NQDesignScrollView(DesignHeight);
    scroll->setObjectName(QStringLiteral("menuScrollView"));
    scroll->setBackgroundColor(::Appearance::groupedBackgroundColor());
    NQDesignCanvas* canvas = scroll->canvas();

    // Returns the label so that a caller can keep it; only the advanced heading is kept, because
    // it is hidden later.
    auto heading = [canvas](const QString& text, qreal y) {
        auto* label = new QLabel(text, canvas);
        label->setStyleSheet(QStringLiteral("QLabel { color: #6d6d72; }"));
        canvas->place(label, QRectF(16, y, 288, 18), 13);
        return label;
    };

    auto* banner = new BannerButton(QStringLiteral("网速测试"), canvas);
    banner->setObjectName(QStringLiteral("openSpeedTypeSelection"));
    connect(banner, &QPushButton::clicked, this, [this] { openSpeedTypeSelection(); });
    canvas->place(banner, QRectF(30, 16, 260, 44), 18);

    struct Entry {
        // Also becomes the button's object name, which entryButton() searches for, and with
        // "Label" appended the caption's name. Changing it here means changing the lookups as
        // well.
        const char* action;
        QString mark;
        QString caption;
        QColor color;
        void (NQTaskMainViewController::*slot)(QObject*);
    };
    auto addEntry = [this, canvas](const Entry& e, int column, qreal y) {
        auto* button = new EntryButton(e.mark, e.color, canvas);
        button->setObjectName(QString::fromLatin1(e.action));
        // The member pointer is copied into the lambda because the entry it comes from may be a
        // temporary that is gone by the time of the click.
        connect(button, &QPushButton::clicked, this, [this, slot = e.slot] { (this->*slot)(nullptr); });
        // Columns are 100 apart. Column 2 gives x = 220: the badge spans 235 to 285 and the
        // caption 215 to 305, so both are centred on 260.
        const qreal x = 20 + column * 100;
        // The size shrinks as the mark grows, to fit the badge: 22 for the single "↓", 15 for the
        // two characters of "网页", 12 for the four of "FTP↓".
        canvas->place(button, QRectF(x + 15, y, 50, 50), e.mark.size() > 2 ? 12 : (e.mark.size() == 1 ? 22 : 15));
        auto* caption = new QLabel(e.caption, canvas);
        caption->setObjectName(QString::fromLatin1(e.action) + QStringLiteral("Label"));
        caption->setAlignment(Qt::AlignCenter);
        caption->setStyleSheet(QStringLiteral("QLabel { color: #1c1c1e; }"));
        canvas->place(caption, QRectF(x - 5, y + 54, 90, 18), 13);
        return std::pair<QPushButton*, QLabel*>(button, caption);
    };

    heading(QStringLiteral("业务测试"), 76);
    const QColor blue(0x00, 0x7a, 0xff);
    const QColor green(0x34, 0xa8, 0x53);
    const QColor purple(0x58, 0x56, 0xd6);
    const QColor teal(0x1a, 0x9c, 0xb0);
    const QList<Entry> basic = {
        {"startHttp", QStringLiteral("网页"), QStringLiteral("网页浏览"), blue, &NQTaskMainViewController::startHttp},
        {"startHttpRate", QStringLiteral("↓"), QStringLiteral("HTTP下载"), green, &NQTaskMainViewController::startHttpRate},
        {"startHttpUploadRate", QStringLiteral("↑"), QStringLiteral("HTTP上传"), green,
         &NQTaskMainViewController::startHttpUploadRate},
        {"startMedia", QStringLiteral("▶"), QStringLiteral("视频浏览"), purple, &NQTaskMainViewController::startMedia},
        {"startFtpDownload", QStringLiteral("FTP↓"), QStringLiteral("FTP下载"), teal,
         &NQTaskMainViewController::startFtpDownload},
        {"startFtpUpload", QStringLiteral("FTP↑"), QStringLiteral("FTP上传"), teal,
         &NQTaskMainViewController::startFtpUpload},
    };
    // Three entries to a row, rows 84 apart: index 4 lands in column 1 at y = 184.
    for (int i = 0; i < basic.size(); ++i)
        addEntry(basic[i], i % 3, 100 + (i / 3) * 84);
    // 268 is 100 + 2 * 84, the first place of the third row. A seventh entry in the list above
    // would land on this same spot.
    addEntry({"openIndoor", QStringLiteral("室内"), QStringLiteral("室内测试"), QColor(0xff, 0x95, 0x00),
              &NQTaskMainViewController::openIndoor},
             0, 268);

    m_advancedHeading = heading(QStringLiteral("高级测试"), 356);
    const QColor grey(0x63, 0x63, 0x66);
    const auto ping = addEntry({"startPing", QStringLiteral("Ping"), QStringLiteral("Ping测试"), grey,
                                &NQTaskMainViewController::startPing},
                               0, 380);
    const auto dns = addEntry({"startDns", QStringLiteral("DNS"), QStringLiteral("DNS测试"), grey,
                               &NQTaskMainViewController::startDns},
                              1, 380);
    const auto trace = addEntry({"startTraceRoute", QStringLiteral("路由"), QStringLiteral("路由跟踪"), grey,
                                 &NQTaskMainViewController::startTraceRoute},
                                2, 380);
    // The canvas is the parent of these widgets; the members are kept so that viewWillAppear() can
    // show or hide the row.
    m_pingButton = ping.first;
    m_pingLabel = ping.second;
    m_dnsButton = dns.first;
    m_dnsLabel = dns.second;
    m_traceroutButton = trace.first;
    m_tracerouteLabel = trace.second;

    setView(scroll);
}

// start() uses the runner without a null check, so it must exist before the screen can take a tap.
void NQTaskMainViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    m_activeClass = new NQActivePlanClass(this);
    m_planClass = new NQMorePlansClass(this);
}

// The setting is read at each appearance, not once at load, so a change made on another screen
// shows on return. Nothing needs to move when the row is hidden, because it is the lowest one on
// the canvas.
void NQTaskMainViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    const bool advanced = NQUtils::isAdvanceFunction();
    // Buttons and labels have different pointer types, and the braced list needs a single one,
    // hence the casts.
    for (QWidget* w : {static_cast<QWidget*>(m_traceroutButton), static_cast<QWidget*>(m_tracerouteLabel),
                       static_cast<QWidget*>(m_dnsButton), static_cast<QWidget*>(m_dnsLabel),
                       static_cast<QWidget*>(m_pingButton), static_cast<QWidget*>(m_pingLabel),
                       static_cast<QWidget*>(m_advancedHeading)}) {
        if (w)
            w->setHidden(!advanced);
    }
}

// Finds an entry by its object name and gives null for an unknown name. The loaded test comes
// first so that a mere query does not touch the view before it exists.
QPushButton* NQTaskMainViewController::entryButton(const QString& actionName) const
{
    return isViewLoaded() ? const_cast<NQTaskMainViewController*>(this)->view()->findChild<QPushButton*>(actionName)
                          : nullptr;
}

void NQTaskMainViewController::showConfigAlert()
{
    auto* alert = new AlertView(QString(), QStringLiteral("请先更新业务配置"), nullptr, QStringLiteral("确定"));
    alert->show();
}

// Shows the alert itself when the status is 0, so the caller only has to stop. Any other status
// counts as connected, whatever the kind of link.
bool NQTaskMainViewController::isNetworkActive()
{
    if (NQInternetReachability::reachabilityForInternetConnection().currentReachabilityStatus() != 0)
        return true;
    auto* alert = new AlertView(QStringLiteral("网络错误，请检查网络设置。"), QString(), this, QStringLiteral("确定"));
    alert->show();
    return false;
}

// The common path of the test entries. The count is only compared with zero, and it is checked
// before the network, so a user who is offline and has no targets sees just the configuration
// alert.
void NQTaskMainViewController::start(int count, Then then, int code)
{
    // A tap while the screen slides in or out reaches nothing (as on the
    // phone).
    if (!isAppeared())
        return;
    if (count <= 0) {
        showConfigAlert();
        return;
    }
    if (!isNetworkActive())
        return;
    if (then == Then::Pages) {
        Storyboard* board = storyboard() ? storyboard() : &Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
        auto pages = board->instantiate<NQTaskSessionPagesViewController>(NQTaskSessionPagesViewController::StoryboardIdentifier);
        NavigationController* navigation = navigationController();
        if (!pages || !navigation) {
            qCWarning(lcTestMenu) << "test menu: cannot open the test-type pages of" << code;
            return;
        }
        // The type is set before the push, so the pages already know it when they come on screen.
        pages->setTaskType(code);
        navigation->pushViewController(pages, true);
        return;
    }
    // One runner serves every direct start, so earlier tasks are cleared before the new one is
    // added. The delegate is set before the run begins, so that it is in place for the first
    // callback.
    m_activeClass->clearAllTask();
    m_activeClass->addTaskWithType(code);
    m_activeClass->setDelegate(this);
    m_activeClass->runPlan();
}

// The table is opened anew for each tap, so the count reflects the targets stored at that moment.
void NQTaskMainViewController::startPing(QObject*)
{
    NQPingConfig table;
    start(table.rowCount(), Then::Pages, 3);
}

void NQTaskMainViewController::startDns(QObject*)
{
    NQDnsConfig table;
    start(table.rowCount(), Then::Pages, 5);
}

void NQTaskMainViewController::startHttp(QObject*)
{
    NQHttpConfig table;
    start(table.rowCount(), Then::Pages, 4);
}

void NQTaskMainViewController::startMedia(QObject*)
{
    // The video entry counts the HTTP rate targets.
    NQHttpRateConfig table;
    // Types 8, 9 and 10 depend on the same count, so an empty HTTP rate table stops download,
    // upload and video alike.
    start(table.rowCount(), Then::Pages, 10);
}

void NQTaskMainViewController::startTraceRoute(QObject*)
{
    NQTraceRouteConfig table;
    start(table.rowCount(), Then::Pages, 11);
}

void NQTaskMainViewController::startHttpRate(QObject*)
{
    NQHttpRateConfig table;
    start(table.rowCount(), Then::Plan, 8);
}

void NQTaskMainViewController::startHttpUploadRate(QObject*)
{
    NQHttpRateConfig table;
    start(table.rowCount(), Then::Plan, 9);
}

// FTP counts the groups of one direction instead of all rows, so download can start while upload
// still asks for a configuration.
void NQTaskMainViewController::startFtpDownload(QObject*)
{
    NQFtpConfig table;
    start(table.ftpDownGroupCount(), Then::Plan, 1);
}

void NQTaskMainViewController::startFtpUpload(QObject*)
{
    NQFtpConfig table;
    start(table.ftpUpGroupCount(), Then::Plan, 2);
}

void NQTaskMainViewController::openSpeedTypeSelection(QObject*)
{
    Storyboard* board = storyboard() ? storyboard() : &Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
    std::shared_ptr<ViewController> picker =
        board->instantiateViewControllerWithIdentifier(NQSeedTypeSelectionTableViewController::StoryboardIdentifier);
    // The picker needs no data from this screen, so a directly constructed one serves as well as
    // the storyboard's.
    if (!picker)
        picker = std::make_shared<NQSeedTypeSelectionTableViewController>();
    if (NavigationController* navigation = navigationController())
        navigation->pushViewController(picker, true);
}

void NQTaskMainViewController::openIndoor(QObject*)
{
    // This entry bypasses start(), so it repeats the test that drops a tap during a transition;
    // otherwise a quick second tap could push the menu twice.
    if (!isAppeared())
        return;
    Storyboard* board = storyboard() ? storyboard() : &Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
    std::shared_ptr<ViewController> menu = board->instantiateViewControllerWithIdentifier(IndoorMenuIdentifier);
    NavigationController* navigation = navigationController();
    if (menu && navigation)
        navigation->pushViewController(menu, true);
}

// Acts only when both the identifier and the destination's class match; the cast gives null for
// another kind of screen, which is then left as it is. The 2 is the same upload code that
// startFtpUpload() passes.
void NQTaskMainViewController::prepareForSegue(StoryboardSegue& segue, const QVariant& sender)
{
    ViewController::prepareForSegue(segue, sender);
    auto* ftp = dynamic_cast<NQFtpViewController*>(segue.destinationViewController());
    if (segue.identifier() == QLatin1String("ftpUpload") && ftp)
        ftp->setFtpType(2);
}
