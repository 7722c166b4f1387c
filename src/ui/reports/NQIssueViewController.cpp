/*
 * Runs a two-page complaint screen and turns its form into one stored report. The segmented switch
 * picks the page, and layoutPages places the widgets by hand. The form's state is a set of indices
 * into the choice lists, two strings and the date on the wheel; the table is redrawn from these on
 * a reload. A tapped row pushes a choice list, whose answer changes an index and reloads the
 * table. Submitting commits the report before the base class looks for something to upload. The
 * web view is made late and may be missing, which ends in webViewDidFinishLoad just like a failed
 * load.
 */
#include "ui/reports/NQIssueViewController.h"

#include "core/DateTimeUtils.h"
#include "core/DeviceInfo.h"
#include "core/NQUtils.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TextField.h"
#include "platform/web/WebEngine.h"
#include "radio/NQCellMonitorParser.h"
#include "reports/NQFeedbackReport.h"
#include "ui/monitor/NQMonitorParserAccess.h"
#include "ui/reports/NQCellFeedBack.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcIssue, "plenvix.issue")

namespace {
constexpr int SwitchBarHeight = 44;
constexpr int ToolbarHeight = 44;
// Only the first of these rows holds the text view; the other four are blank, and
// textViewDidBeginEditing scrolls to the second one.
constexpr int DescriptionRows = 5;
// The position here is the row number that listOfRow, indexOfRow and the cell code switch on, so a
// change of order must be made in all of them. The first five titles also travel to the choice
// list as its type and come back with the answer, so they must stay distinct.
const QStringList kFormTitles = {QStringLiteral("发生时间"), QStringLiteral("发生位置"), QStringLiteral("发生频率"),
                                 QStringLiteral("投诉类型"), QStringLiteral("投诉内容"), QStringLiteral("终端型号"),
                                 QStringLiteral("系统版本")};
} // namespace

NQIssueViewController::NQIssueViewController()
{
    setTitle(Title);
}

// The wheel has no parent while it is not shown, so no other widget would delete it. If the
// navigation controller's view was destroyed with the wheel in it, the QPointer is already null.
NQIssueViewController::~NQIssueViewController()
{
    // The wheel lives in the navigation controller's view while it shows.
    if (m_datePicker)
        m_datePicker->deleteLater();
}

QStringList NQIssueViewController::contentArray(int typeIndex) const
{
    // value() gives an empty list for an index out of range, and also before viewDidLoad has
    // filled the lists.
    return m_contentArrays.value(typeIndex);
}

QString NQIssueViewController::feedbackPageURL()
{
    // Both values go into the query as encoded text.
    const QString imei = QString::fromLatin1(QUrl::toPercentEncoding(DeviceInfo::getImei()));
    const QString msisdn = QString::fromLatin1(QUrl::toPercentEncoding(DeviceInfo::getMSISDN()));
    // The two-argument arg() fills both places in a single pass. Chained calls would search the
    // inserted text again, and an encoded character such as "%2B" contains "%2", which would be
    // taken for a placeholder.
    return NQUtils::getFeedBackServerURL().arg(imei, msisdn);
}

// ---------------------------------------------------------------- layout

void NQIssueViewController::loadView()
{
    auto* root = new QWidget;
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, ::Appearance::groupedBackgroundColor());
    root->setPalette(palette);

    m_switch = new SegmentedControl({QStringLiteral("我要投诉"), QStringLiteral("投诉查询")}, root);
    m_switch->setObjectName(QStringLiteral("issueSwitch"));
    // Selected before the signal is connected, so this cannot run issueSwitchAction while the
    // pages are still null.
    m_switch->setSelectedSegmentIndex(0);
    connect(m_switch, &SegmentedControl::valueChanged, this, [this](int) { issueSwitchAction(); });

    m_pages = new QWidget(root);
    m_tableView = new TableView(TableView::Style::Grouped, m_pages);
    m_tableView->setObjectName(QStringLiteral("selfTableView"));
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);

    auto* footer = new QWidget;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(15, 16, 15, 24);
    m_submitButton = new QPushButton(QStringLiteral("提交"), footer);
    m_submitButton->setObjectName(QStringLiteral("submitButton"));
    m_submitButton->setFixedHeight(40);
    m_submitButton->setCursor(Qt::PointingHandCursor);
    m_submitButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #007aff; color: white; font-size: 17px; border: none; border-radius: 5px; }"
        "QPushButton:pressed { background: #0062cc; }"));
    connect(m_submitButton, &QPushButton::clicked, this, [this] { submitButtonAction(); });
    footerRow->addWidget(m_submitButton);
    m_tableView->setTableFooterView(footer);

    m_webArea = new QWidget(m_pages);
    m_webArea->setObjectName(QStringLiteral("feedbackWebArea"));
    m_webArea->setAutoFillBackground(true);
    QPalette white = m_webArea->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_webArea->setPalette(white);
    m_webFailureLabel = new QLabel(QStringLiteral("投诉页面无法打开\n请检查网络后点击刷新"), m_webArea);
    m_webFailureLabel->setObjectName(QStringLiteral("webFailureLabel"));
    m_webFailureLabel->setAlignment(Qt::AlignCenter);
    m_webFailureLabel->setWordWrap(true);
    m_webFailureLabel->setStyleSheet(QStringLiteral("color: #8e8e93; font-size: 15px;"));
    m_webFailureLabel->hide();
    m_webArea->hide();

    m_webToolbar = new QWidget(m_pages);
    m_webToolbar->setObjectName(QStringLiteral("webToolbar"));
    m_webToolbar->setAutoFillBackground(true);
    QPalette bar = m_webToolbar->palette();
    bar.setColor(QPalette::Window, QColor(0xf7, 0xf7, 0xf7));
    m_webToolbar->setPalette(bar);
    auto* tools = new QHBoxLayout(m_webToolbar);
    tools->setContentsMargins(15, 0, 15, 0);
    auto makeTool = [this](const char* name, const QString& text) {
        auto* button = new QPushButton(text, m_webToolbar);
        button->setObjectName(QString::fromLatin1(name));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { color: #007aff; font-size: 17px; border: none; }"));
        return button;
    };
    QPushButton* back = makeTool("webBackButton", QStringLiteral("后退"));
    QPushButton* refresh = makeTool("webRefreshButton", QStringLiteral("刷新"));
    connect(back, &QPushButton::clicked, this, [this] { webBackAction(); });
    connect(refresh, &QPushButton::clicked, this, [this] { webRefreshAction(); });
    tools->addWidget(back);
    tools->addStretch(1);
    tools->addWidget(refresh);
    m_webToolbar->hide();

    // No layout manages the root's children, so its resize events are watched to call layoutPages
    // again.
    root->installEventFilter(this);
    setView(root);
    // Must follow setView, because layoutPages returns at once while view() is null.
    layoutPages();
}

// Places the switch, the form, the web area and the toolbar from the root's size. With a root of
// 320 x 480 the switch is 220 wide at x 50, the pages start at y 44 and are 436 high, the web area
// takes 392 of that and the toolbar sits at y 392 within the pages. With a width of 200 the switch
// shrinks to 170, leaving 15 on each side.
void NQIssueViewController::layoutPages()
{
    QWidget* root = view();
    if (!root || !m_pages)
        return;
    const int width = root->width();
    const int height = root->height();
    const int switchWidth = qMin(220, width - 30);
    m_switch->setGeometry((width - switchWidth) / 2, 6, switchWidth, SwitchBarHeight - 12);
    m_pages->setGeometry(0, SwitchBarHeight, width, qMax(0, height - SwitchBarHeight));
    const int pageHeight = m_pages->height();
    const bool web = m_switch->selectedSegmentIndex() != 0;
    // The form fills the page; beside the web page it leaves the toolbar's room.
    m_tableView->setGeometry(0, 0, width, web ? qMax(0, pageHeight - ToolbarHeight) : pageHeight);
    m_webArea->setGeometry(0, 0, width, qMax(0, pageHeight - ToolbarHeight));
    m_webToolbar->setGeometry(0, pageHeight - ToolbarHeight, width, ToolbarHeight);
    // The engine's view is not in a layout either, so it has to follow the web area here.
    if (QWidget* view = m_webView ? m_webView->view() : nullptr)
        view->setGeometry(m_webArea->rect());
    m_webFailureLabel->setGeometry(20, 0, qMax(0, width - 40), m_webArea->height());
}

// Serves two objects: the root, for its size, and the current description view, for focus and the
// Return key. Apart from Return, events are passed on to the base class, so typing and focus
// changes keep their normal effect.
bool NQIssueViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view() && event->type() == QEvent::Resize)
        layoutPages();
    // The event type first: the text view also passes its own destruction
    // through here, when it is no longer a TextView, and comparing it with
    // m_detailTextView casts it to one.
    const QEvent::Type type = event->type();
    const bool handled = type == QEvent::FocusIn || type == QEvent::FocusOut || type == QEvent::KeyPress;
    if (handled && watched == m_detailTextView) {
        switch (type) {
        case QEvent::FocusIn:
            textViewDidBeginEditing();
            break;
        case QEvent::FocusOut:
            textViewDidEndEditing();
            break;
        case QEvent::KeyPress: {
            // Return closes the keyboard and is not inserted.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                resignDescription();
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return NQLogUploadViewController::eventFilter(watched, event);
}

void NQIssueViewController::viewDidLoad()
{
    NQLogUploadViewController::viewDidLoad();
    // In the time and place lists, entry 1 is the one that needs further input. The code tests for
    // index 1 directly, so the order of these entries matters.
    m_timeArray = {QStringLiteral("当前日期时间"), QStringLiteral("设置日期时间")};
    m_positionArray = {QStringLiteral("当前位置"), QStringLiteral("其他位置")};
    m_frequenceArray = {QStringLiteral("一次"), QStringLiteral("几次"), QStringLiteral("频繁")};
    m_typeArray = {QStringLiteral("移动语音"), QStringLiteral("2G/3G上网")};
    // The outer index is the index into m_typeArray: the first list belongs to "移动语音", the second
    // to "2G/3G上网". A new class needs its list at the same position.
    m_contentArrays = {
        {QStringLiteral("无信号"), QStringLiteral("信号弱/不稳定"), QStringLiteral("有信号无法接通"),
         QStringLiteral("通话质量"), QStringLiteral("掉话")},
        {QStringLiteral("无信号"), QStringLiteral("频繁掉线"), QStringLiteral("网速慢"), QStringLiteral("有信号无法登录"),
         QStringLiteral("网页无法正常打开")},
    };

    // The wheel is made now and shown over the choice list only after
    // "设置日期时间" was chosen.
    m_datePicker = new DatePicker(DatePicker::Mode::DateAndTime);
    m_datePicker->setObjectName(QStringLiteral("datePicker"));
    m_datePicker->setAutoFillBackground(true);
    QPalette palette = m_datePicker->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_datePicker->setPalette(palette);
    m_datePicker->resize(320, NQSelectionViewController::DatePickerRoom);
    m_datePicker->setDate(QDateTime::currentDateTime(), true);
    m_datePicker->hide();
    // Last, because the rows are built from the lists filled above.
    m_tableView->reloadData();
}

// On the return from the choice list, the wheel is taken off the navigation controller's view,
// where it would otherwise cover the form. The wheel object keeps its date, and the reload puts
// that date into the first row; turning the wheel does not update the row by itself.
void NQIssueViewController::viewWillAppear(bool animated)
{
    NQLogUploadViewController::viewWillAppear(animated);
    if (m_timeCurrentIndex == 1 && m_datePicker) {
        m_datePicker->hide();
        m_datePicker->setParent(nullptr);
        m_tableView->reloadData();
    }
}

void NQIssueViewController::viewWillDisappear(bool animated)
{
    // Stores the typed text before another screen comes up, since the answer of a choice list
    // reloads the table and the cell is then refilled from m_detailTextViewText.
    resignDescription();
    NQLogUploadViewController::viewWillDisappear(animated);
}

// ---------------------------------------------------------------- rows

int NQIssueViewController::numberOfSectionsInTableView(TableView*)
{
    return 2;
}

int NQIssueViewController::tableViewNumberOfRowsInSection(TableView*, int section)
{
    return section == 0 ? int(kFormTitles.size()) : DescriptionRows;
}

QString NQIssueViewController::tableViewTitleForHeaderInSection(TableView*, int section)
{
    return section == 1 ? QStringLiteral("详细描述") : QString();
}

int NQIssueViewController::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath& indexPath)
{
    return indexPath.section == 0 ? FormRowHeight : DescriptionRowHeight;
}

// The entries offered by a row. Row 4 depends on the chosen class: with content index 2, class 0
// gives "有信号无法接通" and class 1 gives "网速慢". Rows without a choice get an empty list.
QStringList NQIssueViewController::listOfRow(int row) const
{
    switch (row) {
    case 0: return m_timeArray;
    case 1: return m_positionArray;
    case 2: return m_frequenceArray;
    case 3: return m_typeArray;
    case 4: return contentArray(m_typeCurrentIndex);
    default: return {};
    }
}

// The counterpart of listOfRow: the chosen position within the list of the same row. The two
// switches must cover the same rows.
int NQIssueViewController::indexOfRow(int row) const
{
    switch (row) {
    case 0: return m_timeCurrentIndex;
    case 1: return m_positionCurrentIndex;
    case 2: return m_frequenceCurrentIndex;
    case 3: return m_typeCurrentIndex;
    case 4: return m_contentCurrentIndex;
    default: return 0;
    }
}

TableViewCell* NQIssueViewController::tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    // An empty pool gives null and a cell of another class fails the cast; both lead to a new
    // cell.
    auto* cell = dynamic_cast<NQCellFeedBack*>(table->dequeueReusableCellWithIdentifier(CellIdentifier));
    if (!cell)
        cell = new NQCellFeedBack;
    cell->accessV()->hide();
    TextView* text = cell->detailTextView();
    // A recycled cell may still carry the view that is watched as the description. It is released
    // before the cell gets its new role, or focus events from an unrelated row would overwrite the
    // stored description.
    if (m_detailTextView == text) {
        text->removeEventFilter(this);
        m_detailTextView = nullptr;
    }
    if (indexPath.section == 0) {
        const int row = indexPath.row;
        cell->feedTitle()->show();
        cell->feedContent()->show();
        text->hide();
        cell->feedTitle()->setText(kFormTitles.value(row));
        // Rows 0 and 1 show the list's wording only for entry 0. Entry 1 stands for a value given
        // elsewhere: the date on the wheel, or the place typed into the alert. Rows 5 and 6 come
        // from the device.
        QString value;
        if (row == 0)
            value = m_timeCurrentIndex == 0 ? m_timeArray.value(0) : DateTimeUtils::getTimeFormat(m_datePicker->date());
        else if (row == 1)
            value = m_positionCurrentIndex == 0 ? m_positionArray.value(0) : m_locationStr;
        else if (row <= 4)
            value = listOfRow(row).value(indexOfRow(row));
        else if (row == 5)
            value = DeviceInfo::getHwVersion();
        else
            value = DeviceInfo::getPlatformVersion();
        cell->feedContent()->setText(value);
        // The same limit as in tableViewDidSelectRowAtIndexPath, so that an arrow appears exactly
        // on the rows that open a list.
        const bool chooses = row <= 4;
        cell->setAccessoryType(chooses ? TableViewCell::Accessory::DisclosureIndicator : TableViewCell::Accessory::None);
        cell->setSelectionStyle(chooses ? TableViewCell::SelectionStyle::Default : TableViewCell::SelectionStyle::None);
    } else {
        // A reused cell may come from a form row, so its texts, arrow and selection style are all
        // reset here, just as the branch above hides the text view.
        cell->feedTitle()->setText(QString());
        cell->feedContent()->setText(QString());
        cell->feedTitle()->hide();
        cell->feedContent()->hide();
        cell->setAccessoryType(TableViewCell::Accessory::None);
        cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
        if (indexPath.row == 0) {
            // The stored text replaces whatever the view held. Anything typed has to reach
            // m_detailTextViewText before a reload, which is the job of resignDescription and
            // textViewDidEndEditing.
            text->setText(m_detailTextViewText);
            text->show();
            cell->layoutContent();
            text->installEventFilter(this);
            m_detailTextView = text;
        } else {
            text->hide();
        }
    }
    return cell;
}

void NQIssueViewController::tableViewDidSelectRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    table->deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section == 0 && indexPath.row <= 4)
        openChoiceList(indexPath.row);
}

// Opens the list for one of the first five rows, with the current choice preselected. Without a
// storyboard of its own the screen falls back to the main one; if no list can be made, or there is
// no navigation controller, the tap only leaves a warning in the log.
void NQIssueViewController::openChoiceList(int row)
{
    Storyboard* board = storyboard();
    if (!board)
        board = &Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
    auto list = board->instantiate<NQSelectionViewController>(NQSelectionViewController::StoryboardIdentifier);
    if (!list || !navigationController()) {
        qCWarning(lcIssue) << "complaint: cannot open the choice list";
        return;
    }
    // The title doubles as the key by which the answer is matched to its row.
    list->setType(kFormTitles.value(row));
    list->setTypeArray(listOfRow(row));
    list->setCurrentSelect(indexOfRow(row));
    list->setDelegate(this);
    navigationController()->pushViewController(list, true);
}

// ---------------------------------------------------------------- choices

void NQIssueViewController::NQSelectionViewControllerSelectedIndex(int index, const QString& type)
{
    if (type == kFormTitles[0]) {
        m_timeCurrentIndex = index;
        if (index == 1 && navigationController() && m_datePicker) {
            // The choice list is still on screen at this point, so the wheel goes into the
            // navigation controller's view, which encloses it. It is aligned to the bottom edge:
            // in a host 480 high, a wheel of height 200 would start at y 280.
            QWidget* host = navigationController()->view();
            m_datePicker->setParent(host);
            m_datePicker->setGeometry(0, host->height() - m_datePicker->height(), host->width(),
                                      m_datePicker->height());
            // setParent hides a widget, so the wheel has to be shown again after each move.
            m_datePicker->show();
            m_datePicker->raise();
        } else if (index == 0 && m_datePicker) {
            // Going back to the current time removes the wheel. Its date stays as it was, but with
            // index 0 neither the row nor the report reads it.
            m_datePicker->hide();
            m_datePicker->setParent(nullptr);
        }
    } else if (type == kFormTitles[1]) {
        m_positionCurrentIndex = index;
        if (index == 1) {
            auto* alert = new AlertView(QStringLiteral("设置位置"), QString(), this, QStringLiteral("确定"));
            alert->setAlertViewStyle(AlertView::Style::PlainTextInput);
            // Remembered before the alert is shown, so that alertViewClickedButtonAtIndex can
            // recognise its answer.
            m_positionAlert = alert;
            alert->show();
        }
    } else if (type == kFormTitles[2]) {
        m_frequenceCurrentIndex = index;
    } else if (type == kFormTitles[3]) {
        // Both classes list five contents: the chosen position is kept.
        m_typeCurrentIndex = index;
    } else if (type == kFormTitles[4]) {
        m_contentCurrentIndex = index;
    }
    if (m_tableView)
        m_tableView->reloadData();
}

// Takes the place name from the alert. The button index is ignored because the alert has just one
// button, and answers from alerts other than the remembered one are dropped.
void NQIssueViewController::alertViewClickedButtonAtIndex(AlertView* alertView, int)
{
    if (alertView != m_positionAlert)
        return;
    TextField* field = alertView->textFieldAtIndex(0);
    m_locationStr = field ? field->text() : QString();
    m_positionAlert = nullptr;
    if (m_tableView)
        m_tableView->reloadData();
}

// ---------------------------------------------------------------- description

void NQIssueViewController::textViewDidBeginEditing()
{
    // Row 1 of the description section is the blank one just below the text view; scrolling to it
    // makes room around the field being edited.
    if (m_tableView)
        m_tableView->scrollToRowAtIndexPath({1, 1}, true);
}

void NQIssueViewController::textViewDidEndEditing()
{
    if (!m_detailTextView)
        return;
    // Stored before the scroll, because a cell that the table rebuilds takes its text from
    // m_detailTextViewText.
    m_detailTextViewText = m_detailTextView->text();
    if (m_tableView)
        m_tableView->scrollToRowAtIndexPath({0, 0}, true);
}

// Safe to call without a description cell: the text stored last then stays valid. If the field has
// the focus, clearing it sends a FocusOut through eventFilter, so textViewDidEndEditing stores the
// same text once more and scrolls the form back to the top.
void NQIssueViewController::resignDescription()
{
    if (!m_detailTextView)
        return;
    // The text is taken whether or not the field had the keyboard.
    m_detailTextViewText = m_detailTextView->text();
    if (m_detailTextView->hasFocus())
        m_detailTextView->clearFocus();
}

// ---------------------------------------------------------------- submit

void NQIssueViewController::submitButtonAction()
{
    // The button may be pressed while the field is still being edited, so the latest text is
    // fetched before the report reads it.
    resignDescription();
    // Read once, so that with "当前日期时间" chosen the time of the problem and the record time come
    // from the same instant.
    const QDateTime now = QDateTime::currentDateTime();
    NQFeedbackReport report;
    report.setWsno(0);
    report.setPlanId(0);
    report.setTaskId(0);
    // The wheel counts only with index 1. The time of the problem may therefore lie well before
    // the record time set below, which is always the moment of submitting.
    const QDateTime when = (m_timeCurrentIndex == 1 && m_datePicker) ? m_datePicker->date() : now;
    report.setTROTIME(DateTimeUtils::getReportTimeFormatFromDate(when));
    report.setTROPOSITION(m_positionCurrentIndex == 1 ? m_locationStr : None);
    report.setRecTime(DateTimeUtils::getTimeFormat(now));
    report.setTROFREQUENCY(m_frequenceArray.value(m_frequenceCurrentIndex));
    report.setTROCLASS(m_typeArray.value(m_typeCurrentIndex));
    // Looked up in two steps, class first and then content: class 0 with content 4 stores "掉话".
    // The report holds the wording itself, not the indices.
    report.setTROITEMS(contentArray(m_typeCurrentIndex).value(m_contentCurrentIndex));
    report.setTRODESC(m_detailTextViewText.isEmpty() ? None : m_detailTextViewText);
    // The report refers to the parser's current signal data by its id.
    report.setEndSignalId(NQMonitorParserAccess::parser().getSingnalData()._id());
    report.commit();
    // Started after commit(), since ReportUploadThreadFunc first asks whether an unsent report
    // exists. With this screen as the timer's context, the call is dropped if the screen is
    // destroyed within the delay.
    QTimer::singleShot(UploadDelayMs, Qt::PreciseTimer, this, [this] { ReportUploadThreadFunc(); });
}

// ---------------------------------------------------------------- web page

void NQIssueViewController::ensureWebView()
{
    // One view serves the screen for its whole life. After a failed creation the pointer stays
    // null, so the next switch to the web page tries again.
    if (m_webView)
        return;
    // The web engine is loaded here, when the page is first shown; a page
    // profile of its own.
    m_webView = WebEngine::createView(m_webArea, &m_webViewError);
    if (!m_webView)
        return;
    QWidget* view = m_webView->view();
    view->setObjectName(QStringLiteral("feedbackWebView"));
    view->setGeometry(m_webArea->rect());
    // Any status other than Succeeded counts as a failure; the code and text of the error are not
    // used.
    m_webView->setLoadFinished([this](WebPage::LoadStatus status, int, const QString&) {
        webViewDidFinishLoad(status == WebPage::LoadStatus::Succeeded);
    });
}

// Shows the page chosen on the switch. The form comes back as it was left, while the web page is
// loaded anew on each switch, with the address built from the device values of that moment.
void NQIssueViewController::issueSwitchAction()
{
    const bool form = m_switch->selectedSegmentIndex() == 0;
    if (form) {
        m_tableView->show();
        m_webArea->hide();
        m_webToolbar->hide();
        layoutPages();
        return;
    }
    resignDescription();
    // The overlay stays until webViewDidFinishLoad, so each path below has to end there.
    if (hud())
        hud()->show(true);
    m_tableView->hide();
    m_webArea->show();
    m_webToolbar->show();
    // Comes before ensureWebView, which sizes a new view from the web area's rectangle.
    layoutPages();
    m_webFailureLabel->hide();
    ensureWebView();
    if (!m_webView) {
        qCWarning(lcIssue).noquote() << "complaint: no web engine:" << m_webViewError;
        // No load will report back without an engine, so the end is announced by hand; this
        // removes the overlay and shows the failure note.
        webViewDidFinishLoad(false);
        return;
    }
    // An earlier failed load may have hidden the view.
    if (QWidget* view = m_webView->view())
        view->show();
    m_webView->load(QUrl(feedbackPageURL()));
}

void NQIssueViewController::webBackAction()
{
    if (m_webView)
        m_webView->back();
}

// Repeats the load of the existing page. Without a web view it only shows the failure note again;
// creating the view is left to issueSwitchAction.
void NQIssueViewController::webRefreshAction()
{
    if (hud())
        hud()->show(true);
    m_webFailureLabel->hide();
    if (!m_webView) {
        webViewDidFinishLoad(false);
        return;
    }
    if (QWidget* view = m_webView->view())
        view->show();
    m_webView->reload();
}

// The common end of a load, reached from the engine's callback and, when there is no view,
// directly from the switch and refresh actions. For that reason m_webView may be null here.
void NQIssueViewController::webViewDidFinishLoad(bool ok)
{
    // A failed load hides the overlay too; a note takes the page's place.
    if (hud())
        hud()->hide(true);
    if (!ok) {
        if (QWidget* view = m_webView ? m_webView->view() : nullptr)
            view->hide();
        m_webFailureLabel->show();
        m_webFailureLabel->raise();
    } else {
        m_webFailureLabel->hide();
    }
}
