#include "ui/reports/NQRegisterViewController.h"

#include "core/DefaultsKeys.h"
#include "core/NQUtils.h"
#include "core/StorageCheck.h"
#include "platform/foundation/StorageState.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Storyboard.h"
#include "radio/NQCellMonitorParser.h"
#include "ui/reports/NQRegisterCell.h"

#include <QCoreApplication>
#include <QThread>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcRegister, "plenvix.register")

namespace {

const QString kUnknownCity = QStringLiteral("未知");
// The look of the table and the two buttons: a gray border of one point
// around nearly square corners.
const QString kBorder = QStringLiteral("border: 1px solid #8e8e93; border-radius: 0.2px;");
constexpr int kRowHeight = 44;

NQRegisterViewController::Hooks& hooks()
{
    static NQRegisterViewController::Hooks h = NQRegisterViewController::defaultHooks();
    return h;
}

QString storedCity()
{
    return NQUtils::getPhoneLocationCity();
}

} // namespace

NQRegisterViewController::Hooks NQRegisterViewController::defaultHooks()
{
    Hooks h;
    h.exitApplication = [](int status) {
        qCInfo(lcRegister) << "registration: the application ends with status" << status;
        // The main event loop returns the status from main(); without one
        // running there is nothing to return to, so the process ends here.
        if (QCoreApplication::instance() && QCoreApplication::instance()->thread()->loopLevel() > 0)
            QCoreApplication::exit(status);
        else
            std::exit(status);
    };
    h.startRadioMonitor = [] { NQCellMonitorParser::sharedInstance(); };
    return h;
}

void NQRegisterViewController::setHooks(const Hooks& replacement)
{
    const Hooks defaults = defaultHooks();
    Hooks& h = hooks();
    h.exitApplication = replacement.exitApplication ? replacement.exitApplication : defaults.exitApplication;
    h.startRadioMonitor = replacement.startRadioMonitor ? replacement.startRadioMonitor : defaults.startRadioMonitor;
}

NQRegisterViewController::NQRegisterViewController()
{
    setTitle(Title);
}

NQRegisterViewController::~NQRegisterViewController() = default;

bool NQRegisterViewController::isAcceptableNumber(const QString& number)
{
    // Characters, not digits, are counted; a tab or line break would split
    // the record lines that carry the number.
    if (number.toUcs4().size() < MinimumNumberLength)
        return false;
    return !number.contains(QLatin1Char('\t')) && !number.contains(QLatin1Char('\r'))
        && !number.contains(QLatin1Char('\n'));
}

// ---------------------------------------------------------------- layout

void NQRegisterViewController::loadView()
{
    // The screen's scroll view: in a short window the keys (Home, End,
    // Page Up and Down) and a drag scroll it as on every other screen.
    auto* scroll = new ScrollView;
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, ::Appearance::groupedBackgroundColor());
    content->setPalette(palette);
    scroll->setWidget(content);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(10, 24, 10, 24);
    column->setSpacing(0);

    auto* logo = new QLabel(content);
    logo->setObjectName(QStringLiteral("logoImageView"));
    logo->setAlignment(Qt::AlignCenter);
    logo->setPixmap(QGuiApplication::windowIcon().pixmap(QSize(64, 64)));
    logo->setFixedHeight(64);
    column->addWidget(logo);
    column->addSpacing(24);

    m_tableView = new TableView(TableView::Style::Plain, content);
    m_tableView->setObjectName(QStringLiteral("selfUITableView"));
    m_tableView->setRowHeight(kRowHeight);
    // The border hides the last row's separator line.
    m_tableView->setFixedHeight(2 * kRowHeight);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    column->addWidget(m_tableView);
    column->addSpacing(28);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(20);
    auto makeButton = [content](const char* name, const QString& text) {
        auto* button = new QPushButton(text, content);
        button->setObjectName(QString::fromLatin1(name));
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(40);
        button->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #007aff; font-size: 17px; %1 }"
                                             "QPushButton:pressed { background: #d9d9d9; }")
                                  .arg(kBorder));
        return button;
    };
    m_cancelButton = makeButton("cancelButton", QStringLiteral("取消"));
    m_registerButton = makeButton("registerButton", QStringLiteral("注册"));
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelRegisterAction(); });
    connect(m_registerButton, &QPushButton::clicked, this, [this] { registerAction(); });
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_registerButton);
    column->addLayout(buttons);
    column->addStretch(1);

    setView(scroll);
}

void NQRegisterViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    m_tableView->setStyleSheet(QStringLiteral("TableView { %1 }").arg(kBorder));
    m_tableView->reloadData();
}

// ---------------------------------------------------------------- rows

int NQRegisterViewController::tableViewNumberOfRowsInSection(TableView*, int)
{
    return 2;
}

TableViewCell* NQRegisterViewController::tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    auto* cell = dynamic_cast<NQRegisterCell*>(table->dequeueReusableCellWithIdentifier(CellIdentifier));
    if (!cell)
        cell = new NQRegisterCell;
    TextField* field = cell->inputText();
    if (indexPath.row == 0) {
        // A rebuilt row keeps what the tester has typed so far.
        const QString typed = m_currentText ? m_currentText->text() : QString();
        cell->markLabel()->setText(QStringLiteral("手 机 号 :"));
        cell->textLabel()->setText(QString());
        cell->setAccessoryType(TableViewCell::Accessory::None);
        cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
        field->setReadOnly(false);
        field->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        field->setFocusPolicy(Qt::StrongFocus);
        field->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        field->setPlaceholder(QString());
        field->setText(typed);
        field->setDelegate(this);
        m_currentText = field;
    } else {
        const QString city = storedCity();
        cell->markLabel()->setText(QStringLiteral("归 属 地 :"));
        cell->setAccessoryType(TableViewCell::Accessory::DisclosureIndicator);
        cell->setSelectionStyle(TableViewCell::SelectionStyle::Default);
        // Not editable: a tap on it is a tap on the row.
        field->setReadOnly(true);
        field->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        field->setFocusPolicy(Qt::NoFocus);
        field->setDelegate(nullptr);
        if (city.isEmpty() || city == kUnknownCity) {
            field->setText(QString());
            field->setPlaceholder(QStringLiteral("请选择归属地"));
        } else {
            field->setText(city);
        }
        if (m_currentText == field)
            m_currentText = nullptr;
    }
    cell->layoutContent();
    return cell;
}

void NQRegisterViewController::tableViewDidSelectRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    table->deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row == 1)
        openCityPicker();
}

void NQRegisterViewController::openCityPicker()
{
    Storyboard* board = storyboard();
    if (!board)
        board = &Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
    auto picker = board->instantiate<NQCityViewController>(NQCityViewController::StoryboardIdentifier);
    if (!picker || !navigationController()) {
        qCWarning(lcRegister) << "registration: cannot open the city picker";
        return;
    }
    picker->setTitle(NQCityViewController::Title);
    picker->setIsCommingRegister(true);
    picker->setDelegate(this);
    navigationController()->pushViewController(picker, true);
}

void NQRegisterViewController::NQCityChanges()
{
    if (m_tableView)
        m_tableView->reloadData();
}

bool NQRegisterViewController::textFieldShouldReturn(TextField* textField)
{
    textField->clearFocus();
    return true;
}

// ---------------------------------------------------------------- actions

AlertView* NQRegisterViewController::showMessage(const QString& message, int tag)
{
    auto* alert = new AlertView(QString(), message, tag ? this : nullptr, QStringLiteral("确定"));
    alert->setTag(tag);
    alert->show();
    return alert;
}

void NQRegisterViewController::registerAction()
{
    const QString number = m_currentText ? m_currentText->text() : QString();
    if (!isAcceptableNumber(number)) {
        AlertView* alert = showMessage(QStringLiteral("\r\n请输入正确的电话号码\r\n"));
        // Once the alert is answered the number field has the keys, so the
        // tester types the number at once (the button that was pressed
        // would otherwise keep them).
        QPointer<TextField> field = m_currentText;
        connect(alert, &AlertView::dismissed, this, [field] {
            if (field && field->isVisible() && field->isEnabled())
                field->setFocus(Qt::OtherFocusReason);
        });
        return;
    }
    // A registration that cannot be kept would be asked for again at the
    // next start: the tester is told where the settings cannot be written.
    if (!StorageState::isSettingsWritable()) {
        showMessage(QStringLiteral("\r\n%1\r\n").arg(
            StorageCheck::forAlert(StorageCheck::settingsNotWritable(StorageState::settingsFile()))));
        return;
    }
    const QString city = storedCity();
    if (city.isEmpty() || city == kUnknownCity) {
        showMessage(QStringLiteral("\r\n请选择归属地\r\n"));
        return;
    }

    // The number goes out with the request and is stored only once the
    // server has accepted it (onRCityRequestSuccess): a failure, a cancel or
    // an end of the application while the request waits leaves none stored,
    // so the next start asks again.
    m_pendingNumber = number;

    // A new request replaces the previous one: its answer, even one that
    // has already arrived, is dropped, so only this request's answer can
    // store the number it carries. Its overlay gives way to this one's.
    dropRequest();
    ProgressHUD::hideAllHUDsForView(view(), false);
    ProgressHUD::showHUDAddedTo(view(), true);
    m_rcityRequest = new NQRCityRequest(this);
    m_rcityRequest->setDelegate(this);
    m_rcityRequest->setPhoneNumber(number);
    m_rcityRequest->start();
}

void NQRegisterViewController::forgetNumber()
{
    UserDefaults& defaults = UserDefaults::standard();
    if (!defaults.hasKey(DefaultsKeys::PhoneNumber))
        return;
    defaults.removeObject(DefaultsKeys::PhoneNumber);
    defaults.synchronize();
}

void NQRegisterViewController::dropRequest()
{
    if (!m_rcityRequest)
        return;
    m_rcityRequest->cancel();
    m_rcityRequest->deleteLater();
    m_rcityRequest = nullptr;
}

void NQRegisterViewController::cancelRegisterAction()
{
    // A request still on its way stores nothing once the tester cancelled.
    dropRequest();
    // A number stored for a request that has not succeeded is no registration.
    if (!m_registered)
        forgetNumber();
    hooks().exitApplication(0);
}

void NQRegisterViewController::onRCityRequestSuccess()
{
    ProgressHUD::hideAllHUDsForView(view(), true);
    m_registered = true;
    // The server's word: the number is the tester's from now on.
    if (!m_pendingNumber.isNull()) {
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setString(m_pendingNumber, DefaultsKeys::PhoneNumber);
        defaults.synchronize();
    }
    showMessage(QStringLiteral("\r\n注册成功！\r\n"), SuccessTag);
}

void NQRegisterViewController::onRCityRequestFailed()
{
    ProgressHUD::hideAllHUDsForView(view(), true);
    if (!m_registered)
        forgetNumber();
    showMessage(QStringLiteral("\r\n注册失败！请确认手机网络是否畅通，稍后再试。\r\n"), FailureTag);
}

void NQRegisterViewController::alertViewClickedButtonAtIndex(AlertView* alertView, int)
{
    switch (alertView->tag()) {
    case SuccessTag: {
        ViewController* holder = navigationController();
        if (!holder)
            holder = this;
        holder->dismissViewControllerAnimated(true, [] { hooks().startRadioMonitor(); });
        break;
    }
    case FailureTag:
        hooks().exitApplication(0);
        break;
    default:
        break;
    }
}
