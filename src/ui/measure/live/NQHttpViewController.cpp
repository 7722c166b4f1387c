/*
 * Runs the page test one target at a time: a finished fetch either failed, which schedules the
 * next step, or is loaded again in an embedded page view whose watchdog schedules it. That step
 * starts a diagnosis of a slow page or asks the task for its next session; a finished diagnosis
 * asks for it too. The report travels in the map of the last finish event, m_finishedDic, so the
 * load callback, the watchdog and the step work on the same stored row. Once m_ended is set, late
 * finish events and pending steps do nothing.
 */
#include "ui/measure/live/NQHttpViewController.h"

#include "config/NQConfigTable.h"
#include "core/Conversions.h"
#include "core/DefaultsKeys.h"
#include "core/NQUtils.h"
#include "engine/NQSessionManager.h"
#include "engine/NQTaskBaseClass.h"
#include "plans/NQAnalyzerPlan.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Appearance.h"
#include "platform/foundation/SystemErrorText.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Transition.h"
#include "platform/ui/UIAnimation.h"
#include "platform/web/WebEngine.h"
#include "probes/page/NQCurlClass.h"
#include "reports/NQReportHttp.h"
#include "ui/measure/widgets/NQDesignCanvas.h"
#include "ui/measure/widgets/NQDiagnosisOverlay.h"
#include "ui/measure/widgets/NQDesignScrollView.h"
#include "ui/measure/widgets/NQNetWorkTypeLabel.h"
#include "ui/measure/widgets/NQTimerLabel.h"

#include <QFrame>
#include <QLabel>
#include <QResizeEvent>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPageScreen, "plenvix.live")

namespace {

// Used here to look up the diagnosis threshold of this kind of test.
constexpr int HttpTaskType = 4;
const QString CellIdentifier = QStringLiteral("Cell");
// Shown before the first target only; a target under test gets the two dashes that updateParaLabel
// writes.
const QString NoValue = QStringLiteral("---");

// The screen's view: it keeps its one content child filling it, except
// while that child slides in.
class SlideContainer : public QWidget {
public:
    // Null until loadView sets it; a resize before that moves nothing.
    QWidget* content = nullptr;
    // Raised by pushTransition for the length of a slide, because a resize would otherwise snap
    // the content to its end place. The slide's completion step lowers it and lays the content out
    // again, which catches up with a size change in between.
    bool sliding = false;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (content && !sliding)
            content->setGeometry(rect());
    }
};

// "1" is an opened page, "0" a failed one and "3" one under test. An entry without STATE gives an
// empty text, which the table shows as waiting.
QString stateOf(const QVariantMap& entry)
{
    return entry.value(QStringLiteral("STATE")).toString();
}

// Covers a key that is absent as well as one stored empty: a missing key gives an invalid variant,
// whose text is empty too.
QString textOr(const QVariantMap& entry, const char* key, const QString& missing)
{
    const QString text = entry.value(QLatin1String(key)).toString();
    return text.isEmpty() ? missing : text;
}

// A caption and value pair in a light box.
QLabel* makeValueLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* makeCaption(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0x6d, 0x6d, 0x72));
    label->setPalette(palette);
    return label;
}

} // namespace

NQHttpViewController::NQHttpViewController()
{
    setTitle(QStringLiteral("网页浏览"));
}

NQHttpViewController::~NQHttpViewController()
{
    // A diagnosis this screen started ends with it (a screen left during
    // its diagnosis): what it stored stays.
    if (m_analyzerPlan && m_analyzerPlan->delegate() == this) {
        // The runner is shared, so the delegate test above leaves a run alone that belongs to
        // another screen.
        m_analyzerPlan->stopRun();
        // The shared runner can outlive this screen; without this its later events would be
        // directed at a destroyed object.
        m_analyzerPlan->setDelegate(nullptr);
    }
    // Also lowers the listening flag, so a load report that arrives during teardown is ignored.
    stopPageView();
}

void NQHttpViewController::loadView()
{
    auto* container = new SlideContainer;
    container->setAutoFillBackground(true);
    QPalette palette = container->palette();
    palette.setColor(QPalette::Window, Qt::white);
    container->setPalette(palette);
    // 524 is the lower edge of the lowest view placed, the table: 316 + 208.
    auto* scroll = new NQDesignScrollView(524, container);
    container->content = scroll;
    m_content = scroll;
    NQDesignCanvas* view = scroll->canvas();
    m_canvas = view;

    m_taskTimerLabel = new NQTimerLabel(view);
    view->place(m_taskTimerLabel, QRectF(12, 6, 140, 22), 13);
    m_networkTypeLabel = new NQNetWorkTypeLabel(view);
    m_networkTypeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    view->place(m_networkTypeLabel, QRectF(168, 6, 140, 22), 13);

    m_urlTextView = new QLabel(view);
    m_urlTextView->setObjectName(QStringLiteral("urlTextView"));
    m_urlTextView->setAlignment(Qt::AlignCenter);
    QFont urlFont = m_urlTextView->font();
    urlFont.setBold(true);
    m_urlTextView->setFont(urlFont);
    view->place(m_urlTextView, QRectF(12, 32, 296, 26), 16);

    // Two boxes: the first-packet delay and the page delay of the target
    // under test.
    for (const QRectF& box : {QRectF(12, 64, 144, 58), QRectF(164, 64, 144, 58)}) {
        auto* frame = new QFrame(view);
        frame->setStyleSheet(QStringLiteral("QFrame { background: #f2f2f7; border-radius: 6px; }"));
        view->place(frame, box);
        // The captions and values are not children of the frame but siblings that share its area,
        // so the frame has to lie beneath them.
        frame->lower();
    }
    m_packageDelayMark = makeCaption(view, "packageDelayMark");
    m_packageDelayMark->setText(QStringLiteral("首包时延"));
    view->place(m_packageDelayMark, QRectF(12, 68, 144, 20), 12);
    m_packageDelayLabel = makeValueLabel(view, "packageDelayLabel");
    view->place(m_packageDelayLabel, QRectF(12, 88, 144, 30), 20);
    m_webDelayMark = makeCaption(view, "webDelayMark");
    view->place(m_webDelayMark, QRectF(164, 68, 144, 20), 12);
    m_webViewDelay = makeValueLabel(view, "webViewDelay");
    view->place(m_webViewDelay, QRectF(164, 88, 144, 30), 20);
    // The page delay has its own pair, kept hidden: the page delay shows in
    // the second box.
    m_pageDelayMark = makeCaption(view, "pageDelayMark");
    m_pageDelayMark->setText(QStringLiteral("页面时延"));
    view->place(m_pageDelayMark, QRectF(12, 128, 144, 20), 12);
    m_pageDelayLabel = makeValueLabel(view, "pageDelayLabel");
    view->place(m_pageDelayLabel, QRectF(164, 128, 144, 20), 12);

    // The page view is later placed one unit inside this frame, at (13, 131) with 294 by 176. Its
    // area thus keeps a border even when no page view can be made.
    m_selfWebView = new QFrame(view);
    m_selfWebView->setObjectName(QStringLiteral("selfWebView"));
    m_selfWebView->setStyleSheet(
        QStringLiteral("QFrame#selfWebView { background: white; border: 1px solid gray; border-radius: 2px; }"));
    view->place(m_selfWebView, QRectF(12, 130, 296, 178));

    m_resultTableView = new TableView(TableView::Style::Plain, view);
    m_resultTableView->setObjectName(QStringLiteral("resultTableView"));
    m_resultTableView->registerCellStyle(CellIdentifier, TableViewCell::Style::Subtitle);
    m_resultTableView->setDataSource(this);
    m_resultTableView->setDelegate(this);
    view->place(m_resultTableView, QRectF(0, 316, 320, 208));

    // pushTransition casts view() back to SlideContainer without a check, so the root set here
    // must keep that type.
    setView(container);
}

void NQHttpViewController::viewDidLoad()
{
    NQBaseViewController::viewDidLoad();
    initResultArray();
    m_pageDelayLabel->setHidden(true);
    m_pageDelayMark->setHidden(true);
    m_webDelayMark->setText(QStringLiteral("页面打开时延"));
    for (QLabel* label : {m_urlTextView, m_packageDelayLabel, m_pageDelayLabel, m_webViewDelay})
        label->setText(NoValue);
    m_isFirstSession = true;
    // A stand-alone run starts from an empty result list; a one-key plan
    // collects the blocks of all its screens in the shared runner.
    m_analyzerPlan = isAutoBack() ? NQAnalyzerPlan::sharedInstance() : NQAnalyzerPlan::sharedInstanceInit();
    reloadTable();
}

// ---- rows ----

void NQHttpViewController::initResultArray()
{
    m_resultArray.clear();
    NQTaskBaseClass* task = taskObject();
    if (!task)
        return;
    // One entry for each session row, in the task's order; a null row keeps its place with an
    // empty name. The name is also the key by which onTaskInfo finds the entry again, and the lack
    // of a STATE makes it show as waiting.
    for (const NQConfigRow& row : task->sessionArray())
        m_resultArray.append(QVariantMap{{QStringLiteral("url"), row ? row->DesName() : QString()}});
}

void NQHttpViewController::reloadTable()
{
    if (m_resultTableView)
        m_resultTableView->reloadData();
}

int NQHttpViewController::tableViewNumberOfRowsInSection(TableView*, int)
{
    // An empty list still asks for one cell, which the cell method fills with empty texts on its
    // out-of-range branch.
    return qMax(1, int(m_resultArray.size()));
}

int NQHttpViewController::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath& indexPath)
{
    // An opened page's delays may take two lines.
    const bool opened = indexPath.row >= 0 && indexPath.row < m_resultArray.size()
        && stateOf(m_resultArray.at(indexPath.row)) == QLatin1String("1");
    return opened ? 66 : 52;
}

TableViewCell* NQHttpViewController::tableViewCellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath)
{
    // A reused cell may carry the texts of another row, so each branch below has to set both
    // labels.
    TableViewCell* cell = tableView->dequeueReusableCellWithIdentifier(CellIdentifier);
    cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
    cell->detailTextLabel()->setWordWrap(true);
    if (indexPath.row < 0 || indexPath.row >= m_resultArray.size()) {
        cell->textLabel()->setText(QString());
        cell->detailTextLabel()->setText(QString());
        return cell;
    }
    // The rows in the task's run order.
    const QVariantMap& entry = m_resultArray.at(indexPath.row);
    const QString name = entry.value(QStringLiteral("url")).toString();
    const QString state = stateOf(entry);
    if (state == QLatin1String("1")) {
        cell->textLabel()->setText(QStringLiteral("%1 打开成功").arg(name));
        // Delays of 120 and 850 with no web delay yet read "首包时延120 ms, 页面打开时延850 ms ,Web时延-- ms".
        // The three texts go into one arg call, so a percent sign inside a value is not taken for
        // a placeholder.
        cell->detailTextLabel()->setText(QStringLiteral("首包时延%1 ms, 页面打开时延%2 ms ,Web时延%3 ms")
                                             .arg(textOr(entry, "PACKETDELAY", MissingValue),
                                                  textOr(entry, "PAGEDELAY", MissingValue),
                                                  textOr(entry, "WEBVIEWDELAY", MissingValue)));
    } else if (state == QLatin1String("0")) {
        cell->textLabel()->setText(QStringLiteral("%1 打开失败").arg(name));
        // Why, in the interface's words, when the fetch said.
        const QString reason = SystemErrorText::describe(entry.value(QStringLiteral("info")).toString());
        cell->detailTextLabel()->setText(reason.isEmpty() ? QStringLiteral(" ") : reason);
    } else if (state == QLatin1String("3")) {
        cell->textLabel()->setText(QStringLiteral("%1 ").arg(name));
        // A page under test when the run stopped was never opened.
        cell->detailTextLabel()->setText(m_unfinishedText.isEmpty() ? QStringLiteral("测试中……") : m_unfinishedText);
    } else {
        cell->textLabel()->setText(name);
        // Once the run has stopped, a waiting page will not be tested.
        cell->detailTextLabel()->setText(m_unfinishedText.isEmpty() ? QStringLiteral("等待……") : m_unfinishedText);
    }
    return cell;
}

// ---- task events ----

void NQHttpViewController::onTaskStart(const QVariantMap&)
{
    showRunningState();
    m_taskTimerLabel->start();
}

void NQHttpViewController::onTaskInfo(const QVariantMap& info)
{
    if (info.contains(QStringLiteral("url")))
        m_urlTextView->setText(info.value(QStringLiteral("url")).toString());
    // Compared with the names stored by initResultArray. Targets that share a name all take the
    // event; an event without a url changes no entry and reloads nothing.
    const QVariant url = info.value(QStringLiteral("url"));
    bool replaced = false;
    for (QVariantMap& entry : m_resultArray) {
        if (!url.isValid() || entry.value(QStringLiteral("url")) != url)
            continue;
        // The web delay measured by the page view stays with its row.
        const QVariant webDelay = entry.value(QStringLiteral("WEBVIEWDELAY"));
        // The whole entry is replaced, so nothing of an earlier state lingers. Just the web delay
        // is carried over, and only into an opened page whose event brings none of its own.
        entry = info;
        if (webDelay.isValid() && !entry.contains(QStringLiteral("WEBVIEWDELAY")) && stateOf(info) == QLatin1String("1"))
            entry.insert(QStringLiteral("WEBVIEWDELAY"), webDelay);
        replaced = true;
        // The lambda keeps its own copy of the map, since the reference ends with this call. Each
        // matching entry starts a timer, so two targets of one name write the same labels twice.
        ReceiverTimer::singleShot(this, LabelUpdateDelayMs, [this, info] { updateParaLabel(info); });
    }
    if (replaced)
        reloadTable();
}

void NQHttpViewController::updateParaLabel(const QVariantMap& info)
{
    m_pageDelayLabel->setHidden(true);
    m_pageDelayMark->setHidden(true);
    m_webDelayMark->setText(QStringLiteral("页面打开时延"));
    const QString state = stateOf(info);
    const QString url = info.value(QStringLiteral("url")).toString();
    if (state == QLatin1String("1")) {
        m_urlTextView->setText(url);
        m_packageDelayLabel->setText(QStringLiteral("%1 ms").arg(info.value(QStringLiteral("PACKETDELAY")).toString()));
        const QString page = QStringLiteral("%1 ms").arg(info.value(QStringLiteral("PAGEDELAY")).toString());
        m_pageDelayLabel->setText(page);
        // The second box shows the page open delay, in spite of the label's name; the measured web
        // delay goes to the list and the stored row.
        m_webViewDelay->setText(page);
    } else if (state == QLatin1String("0")) {
        m_urlTextView->setText(url);
        // A failed page blanks the delays so that those of the preceding target do not stay beside
        // its name. A map with no known STATE leaves these labels as they are.
        for (QLabel* label : {m_packageDelayLabel, m_pageDelayLabel, m_webViewDelay})
            label->setText(QString());
    } else if (state == QLatin1String("3")) {
        m_urlTextView->setText(url);
        for (QLabel* label : {m_packageDelayLabel, m_pageDelayLabel, m_webViewDelay})
            label->setText(QStringLiteral("--"));
    }
}

void NQHttpViewController::onTaskSessionStart(const QVariantMap& info)
{
    // The first target has no predecessor to slide away, so slides begin with the second session
    // start.
    if (m_isFirstSession)
        m_isFirstSession = false;
    else
        pushTransition();
    // This has to follow pushTransition, which grabs its picture first: the outgoing side then
    // still has the last target's labels, while the incoming side gets the new ones and an emptied
    // page view.
    updateParaLabel(info);
    clearPageView();
}

void NQHttpViewController::pushTransition()
{
    // The next target slides in from the right over a picture of the last.
    auto* container = static_cast<SlideContainer*>(view());
    if (!container || !m_content)
        return;
    ++m_transitionCount;
    const QRect full = container->rect();
    // There is one real content widget and the incoming side needs it, so a still picture plays
    // the outgoing side.
    auto* picture = new QLabel(container);
    picture->setPixmap(m_content->grab());
    picture->setGeometry(full);
    picture->show();
    picture->raise();
    container->sliding = true;
    // Becomes null if the picture is deleted before the slide ends, so the completion step cannot
    // delete it a second time.
    QPointer<QLabel> guard(picture);
    // At a width of 320 the content moves from x 320 to 0 while the picture moves from 0 to -320,
    // edge to edge.
    Transition::run(container, {m_content, full.translated(full.width(), 0), full},
                    {picture, full, full.translated(-full.width(), 0)}, UIAnimation::areAnimationsEnabled(),
                    [container, guard] {
                        container->sliding = false;
                        if (container->content)
                            container->content->setGeometry(container->rect());
                        if (guard)
                            guard->deleteLater();
                    });
}

void NQHttpViewController::onTaskSessionFinish(const QVariantMap& info)
{
    if (m_ended)
        return;
    // Must come before finishedReport, which takes the report out of this map; the load callback
    // and the watchdog read it there again later.
    m_finishedDic = info;
    const std::shared_ptr<NQReportHttp> report = finishedReport();
    if (stateOf(info) != QLatin1String("1")) {
        // A page that did not open skips the page view and its watchdog, so the next step has to
        // be scheduled here or the run would stand still.
        noteReason(info.value(QStringLiteral("info")).toString());
        stepLater(report);
        return;
    }

    // The page view sends the same User-Agent as the page fetch, with the
    // comment of the row that just finished.
    NQTaskBaseClass* task = taskObject();
    // Still the row that just finished, because the next session starts only when this screen asks
    // for it. A missing task, manager or row leads to the default comment.
    const NQConfigTable* row = task && task->sessionManager() ? task->sessionManager()->config().get() : nullptr;
    QString comment = row ? row->UAcomment() : QString();
    // A comment of exactly "(null)" is empty after this and so takes the default below;
    // m_UAcomment then holds the text really used.
    comment.remove(QStringLiteral("(null)"));
    if (comment.isEmpty())
        comment = QString::fromLatin1(NQCurlClass::DefaultComment);
    m_UAcomment = comment;
    const QString userAgent = userAgentForComment(comment);
    UserDefaults::standard().registerDefaults({{DefaultsKeys::UserAgent, userAgent}});

    loadPageView(report, userAgent);
    // Started after loadPageView, so the time to create the view does not count as web delay.
    // Clock and watchdog start even when nothing was loaded, for want of a report or a page view:
    // the watchdog is then what moves the run on.
    m_startWebDate.start();
    m_webviewTimer.cancel();
    m_webviewTimer = ReceiverTimer::repeating(this, WatchdogTickMs, [this] { webViewLoadingTime(); });
}

QString NQHttpViewController::userAgentForComment(const QString& comment)
{
    QString text = comment;
    text.remove(QStringLiteral("(null)"));
    return NQCurlClass::userAgentFor(text);
}

std::shared_ptr<NQReportHttp> NQHttpViewController::finishedReport() const
{
    // Null when the map has no "Report" or one of another type, so users must test it before they
    // dereference it.
    return m_finishedDic.value(QStringLiteral("Report")).value<std::shared_ptr<NQReportHttp>>();
}

// ---- page view ----

void NQHttpViewController::loadPageView(const std::shared_ptr<NQReportHttp>& report, const QString& userAgent)
{
    if (!report || m_pageViewFailed)
        return;
    if (!m_wkWebView) {
        // A page profile of its own: its User-Agent does not reach other
        // pages. The web engine is loaded here, at the first page shown.
        QString error;
        m_wkWebView = WebEngine::createView(m_canvas, &error);
        if (!m_wkWebView) {
            qCWarning(lcPageScreen).noquote() << "page test: no page view:" << error;
            // The run goes on without a page view: the watchdog still paces the targets and their
            // web delay stays unknown.
            m_pageViewFailed = true;
            return;
        }
        QWidget* view = m_wkWebView->view();
        view->setObjectName(QStringLiteral("wkWebView"));
        // The page is for display: mouse events pass to what lies beneath, and neither a click nor
        // the tab key gives it focus.
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
        view->setFocusPolicy(Qt::NoFocus);
        view->setStyleSheet(QStringLiteral("border: 1px solid gray; border-radius: 2px;"));
        m_canvas->place(view, QRectF(13, 131, 294, 176));
        view->show();
        view->raise();
        // Installed once, with the view. It holds no report but lets pageViewLoaded fetch the
        // current one, so it serves each later target as well.
        m_wkWebView->setLoadFinished([this](WebPage::LoadStatus status, int, const QString&) {
            pageViewLoaded(status == WebPage::LoadStatus::Succeeded);
        });
    } else {
        m_wkWebView->stop();
    }
    m_wkWebView->setUserAgent(userAgent);
    // Raised just before the load, so reports caused by the stop above come while it is still down
    // and are dropped.
    m_pageViewListening = true;
    m_wkWebView->load(QUrl(report->DESURL()), {{QByteArrayLiteral("User-Agent"), userAgent.toUtf8()}});
}

void NQHttpViewController::pageViewLoaded(bool ok)
{
    // Only the watchdog ends a load; a page that reports itself loaded in
    // time gives its web delay.
    if (!m_pageViewListening || !m_webviewTimer.isActive())
        return;
    // Lowered at the first report, so a page that reports twice keeps its first delay. A failed
    // load stores no web delay, and the watchdog still ends the target.
    m_pageViewListening = false;
    if (!ok)
        return;
    const QString webDelay = QString::number(m_startWebDate.elapsed());
    if (const std::shared_ptr<NQReportHttp> report = finishedReport()) {
        report->setWEBVIEWDELAY(webDelay);
        report->commit();
        const QString name = report->DESNAME();
        bool changed = false;
        // The state test keeps the delay off entries of the same name that are waiting or failed.
        for (QVariantMap& entry : m_resultArray) {
            if (entry.value(QStringLiteral("url")).toString() == name && stateOf(entry) == QLatin1String("1")) {
                entry.insert(QStringLiteral("WEBVIEWDELAY"), webDelay);
                changed = true;
            }
        }
        if (changed)
            reloadTable();
    }
    m_finishedDic.insert(QStringLiteral("WEBVIEWDELAY"), webDelay);
}

void NQHttpViewController::clearPageView()
{
    if (!m_wkWebView)
        return;
    // Lowered before the empty page is set, whose own load report must not pass for the target's.
    m_pageViewListening = false;
    m_wkWebView->setHtml(QString());
}

void NQHttpViewController::stopPageView()
{
    // Lowered before the stop, which may itself make the view report an ended load.
    m_pageViewListening = false;
    if (m_wkWebView)
        m_wkWebView->stop();
}

void NQHttpViewController::webViewLoadingTime()
{
    // The limit has to be exceeded, so with ticks every 500 ms the load ends at about 2000 to 2500
    // ms. A page that loads at once waits just as long, since pageViewLoaded does not step; with
    // the step delay a target stays for at least 3 s after its fetch.
    if (m_startWebDate.elapsed() <= WatchdogLimitMs)
        return;
    // A watchdog left running would call stepLater every 500 ms and restart its 1000 ms delay each
    // time, so the step would never fire.
    m_webviewTimer.cancel();
    stopPageView();
    stepLater(finishedReport());
}

// ---- next step and diagnosis ----

void NQHttpViewController::stepLater(const std::shared_ptr<NQReportHttp>& report)
{
    // At most one step is pending: a newer call replaces the older one, so a target is not stepped
    // twice.
    m_stepTimer.cancel();
    m_stepTimer = ReceiverTimer::singleShot(this, NextStepDelayMs, [this, report] { runNextSessionDelay(report); });
}

void NQHttpViewController::runNextSession()
{
    if (m_ended)
        return;
    if (NQTaskBaseClass* task = taskObject())
        task->runNextSession();
}

void NQHttpViewController::runNextSessionDelay(const std::shared_ptr<NQReportHttp>& report)
{
    if (m_ended)
        return;
    if (NQUtils::IsPrivateWLAN() || !report || !m_analyzerPlan) {
        // In these cases the row gets no serial and no diagnosis. The report and the plan are
        // dereferenced below, so their null tests have to stay ahead of that.
        runNextSession();
        return;
    }
    // The serial: the leading decimal digits of a fresh random identifier
    // (0 when it begins with a letter), saturated to the 32-bit range.
    report->setWsno(Conversions::leadingInt(NQUtils::getRandomUUID()));
    // Stored before a diagnosis starts, so the row already has the serial that startAnalyzer
    // passes on.
    report->commit();

    // No stored threshold (0) means no limit: a diagnosis after every page
    // would diagnose nothing.
    const int limit = m_analyzerPlan->getLimt(HttpTaskType);
    // With a limit of 3000 a page of 3000 ms passes and one of 3001 ms is diagnosed. The page
    // delay decides, not the web delay.
    if (limit <= 0 || Conversions::leadingInt(report->PAGEDELAY()) <= limit) {
        runNextSession();
        return;
    }
    const QString webDelay = report->WEBVIEWDELAY().isEmpty() ? MissingValue : report->WEBVIEWDELAY();
    // This block also makes the list non-empty, which is what onTaskFinish tests before it opens
    // the result view.
    m_analyzerPlan->analyzerResultArray()->append(QStringList{
        QStringLiteral("网页浏览测试诊断"),
        QStringLiteral("目标地址:%1").arg(report->DESURL()),
        QStringLiteral("当前网络:%1").arg(report->netType()),
        QStringLiteral("打开时延:%1 ms").arg(webDelay),
    });
    // No next session is requested on this path: the run waits until onAnalyzerPlanFinish does so.
    startAnalyzer(report->DESURL(), report->wsno(), report->DESNAME());
}

void NQHttpViewController::startAnalyzer(const QString& url, int wsno, const QString& name)
{
    NQDiagnosisOverlay::start(view(), m_hud, *m_analyzerPlan, this, url, wsno, name);
}

void NQHttpViewController::onAnalyzerPlanStart(QObject* plan, const QVariantMap&)
{
    NQDiagnosisOverlay::showStage(m_hud, plan);
}

void NQHttpViewController::onAnalyzerPlanFinish(QObject*, const QVariantMap&)
{
    // The overlay goes first, so that it does not cover the next target. It goes even if the test
    // has ended meanwhile, when runNextSession returns at once.
    NQDiagnosisOverlay::hide(view());
    runNextSession();
}

// ---- end ----

void NQHttpViewController::onTaskFinish(const QVariantMap&)
{
    m_ended = true;
    m_stepTimer.cancel();
    m_taskTimerLabel->stop();
    endRunThen([this] {
        showEndedState(endTitle(), false);
        if (isAutoBack()) {
            // The collected diagnosis stays with the shared runner for the plan.
            popSelf();
            return;
        }
        // Reached by stand-alone runs only. The result view, if there is one, opens in this same
        // pass, and the alert follows 700 ms later.
        ReceiverTimer::singleShot(this, FinishAlertDelayMs, [this] { showFinishAlert(); });
        std::shared_ptr<NQAnalyzerPlan> shared = NQAnalyzerPlan::sharedInstance();
        if (shared && !shared->analyzerResultArray()->isEmpty() && navigationController())
            shared->showAnalyzerView(navigationController());
    });
}

void NQHttpViewController::stopForCannotRun(const QVariantMap&)
{
    m_ended = true;
    // Set before the reload, because the cells read it to replace the texts of pages waiting or
    // under test; opened and failed rows keep theirs.
    m_unfinishedText = FailedTitle;
    reloadTable();
    m_stepTimer.cancel();
    m_webviewTimer.cancel();
    m_taskTimerLabel->stop();
    stopPageView();
}

void NQHttpViewController::showFinishAlert()
{
    showEndAlert(endText(QStringLiteral("网页浏览完成"), FailedTitle), CloseDelayMs);
}

void NQHttpViewController::onStartButtonClick()
{
    // Without a titled stop item the click does nothing, and a pending step or a diagnosis goes
    // on.
    if (!stopItem() || stopItem()->title().isEmpty())
        return;
    // m_ended goes up only with the cancel event, so the pending step is dropped by hand and the
    // diagnosis ended before the base class handles the stop.
    m_stepTimer.cancel();
    NQDiagnosisOverlay::stop(view(), m_analyzerPlan.get(), this);
    NQBaseViewController::onStartButtonClick();
}

void NQHttpViewController::onTaskCancel(const QVariantMap&)
{
    m_ended = true;
    m_stepTimer.cancel();
    // The watchdog has to go as well as the step timer: its next tick past the limit would
    // schedule a new step.
    m_webviewTimer.cancel();
    showEndedState(CancelledTitle, false);
    m_taskTimerLabel->stop();
    m_unfinishedText = CancelledTitle;
    reloadTable();
    showCancelAlert(QStringLiteral("网页浏览已取消"));
    stopPageView();
}

QString NQHttpViewController::getSpeedRateDisplayFmt(double bytesPerSecond)
{
    // The units step by 1024: 100 bytes per second give "800.00 bps", 1000 give 8000 bits and
    // "7.81 Kbps", and 131072 give exactly 1048576 bits, which already reads "1.00 Mbps".
    const double b = bytesPerSecond * 8;
    if (b < 1024)
        return QString::asprintf("%.2f bps", b);
    if (b < 1048576)
        return QString::asprintf("%.2f Kbps", b / 1024);
    return QString::asprintf("%.2f Mbps", b / 1048576);
}

WebPage* NQHttpViewController::wkWebView() const
{
    return m_wkWebView.get();
}
