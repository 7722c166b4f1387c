/*
 * Lets the user tick the targets of one test type, or type in a custom target, and starts the
 * test. viewDidLoad picks the layout by m_taskType, so the type must be set before the view loads;
 * it then fills m_configsArray and draws one check box per record. A tick returns through
 * didSelectedCheckBox and is stored in the record itself, which is where the choice lives: runPlan
 * hands the runner just the type and the custom flag. Types 3, 5 and 11 can swap the grid for a
 * form, which is saved before the run.
 */
#include "ui/measure/home/NQSessionSelectionViewController.h"

#include "config/NQDnsConfig.h"
#include "config/NQHttpConfig.h"
#include "config/NQMediaConfig.h"
#include "config/NQPingConfig.h"
#include "config/NQSilenceConfig.h"
#include "config/NQTraceRouteConfig.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "plans/NQActivePlanClass.h"
#include "ui/measure/widgets/NQComboBoxScrollView.h"
#include "ui/measure/home/NQCustomTargetCheck.h"
#include "ui/measure/widgets/NQImageNamed.h"
#include "ui/measure/home/NQTestTypeTitles.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>

namespace {

constexpr int kDesignWidth = Window::DesignWidth;
constexpr int kBoxSize = 70;
// Four boxes start at x = 5, 85, 165 and 245, so the last one ends at 245 + 70 = 315.
constexpr int kBoxPitch = 80;
constexpr int kBoxesPerRow = 4;
// The start button sits this far above the bottom of the view as loaded
// (the pages' own bar and the navigation bar take the space below it), with
// this margin on either side.
constexpr int kStartButtonBottomSpace = 154;
constexpr int kStartButtonMargin = 30;
constexpr int kStartButtonHeight = 44;
// The lowest the page's content may be: the start button in a view loaded
// at the design height, with a gap below it.
constexpr int kContentMinimumHeight = Window::DesignHeight - kStartButtonBottomSpace + kStartButtonHeight + 10;

QString dest(const NQConfigTable& record)
{
    return record.ownText(QStringLiteral("Dest"));
}

// The start button: a filled rounded button in the tint colour.
class StartButton : public QPushButton {
public:
    explicit StartButton(const QString& text, QWidget* parent)
        : QPushButton(text, parent)
    {
        setCursor(Qt::PointingHandCursor);
        // Reached by Tab (with the focus mark), not focused by a tap.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    // Draws the whole button without calling the base class, so a style sheet set on it would have
    // no effect on its look.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The darker fill is the sole sign of a press. The tint is read at each paint, so a new
        // tint shows with the next repaint.
        const QColor fill = isDown() ? ::Appearance::tintColor().darker(120) : ::Appearance::tintColor();
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        // The half-pixel inset keeps the smoothed edge inside the widget instead of being clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.setPen(Qt::white);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The page laid out on the design: the children keep their design places on
// a content as wide as the view and at least as high as the design needs
// (down to the start button), so in a shorter window the page scrolls. In a
// window as high as the design or higher nothing scrolls.
class SelectionContent : public QWidget {
public:
    SelectionContent()
    {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Qt::white);
        setPalette(palette);
        // A hidden widget gets its resize event when it is shown, so fitPage may not have run when
        // viewDidLoad reads the height to place the start button. This size makes that position
        // right from the beginning.
        resize(kDesignWidth, Window::DesignHeight);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // The background button of the custom form covers the whole page.
        if (auto* background = findChild<QWidget*>(QStringLiteral("backgroundButton"), Qt::FindDirectChildrenOnly))
            background->setGeometry(rect());
    }
};

class SelectionScrollView : public ScrollView {
public:
    SelectionScrollView()
    {
        // The scroll area must not size the page itself: fitPage does it, because the page has a
        // minimum height below which it scrolls instead of shrinking.
        setWidgetResizable(false);
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Qt::white);
        setPalette(palette);
        setWidget(new SelectionContent);
        resize(kDesignWidth, Window::DesignHeight);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        ScrollView::resizeEvent(event);
        fitPage();
    }

private:
    // The page is as high as the view, but never lower than the start
    // button needs.
    void fitPage()
    {
        // Before the first layout the viewport can have no width; the page then keeps the size it
        // has.
        if (viewport()->width() <= 0)
            return;
        // The minimum works out as the design height - 154 + 44 + 10, which is the design height -
        // 100. In a viewport of the design height - 150 the page therefore scrolls by 50, and the
        // start button, placed at the design height - 154, ends 10 above the page's bottom.
        const int height = qMax(viewport()->height(), kContentMinimumHeight);
        widget()->resize(viewport()->width(), height);
    }
};

} // namespace

NQSessionSelectionViewController::NQSessionSelectionViewController() = default;

NQSessionSelectionViewController::~NQSessionSelectionViewController() = default;

void NQSessionSelectionViewController::loadView()
{
    auto* scroll = new SelectionScrollView;
    // A borrowed pointer: the scroll view owns the page, so m_content is valid as long as that
    // view exists.
    m_content = scroll->widget();
    setView(scroll);
}

QWidget* NQSessionSelectionViewController::contentView()
{
    // Called for its effect, not its result: it has the view loaded, and loadView is what sets
    // m_content. Code that must not trigger a load asks isViewLoaded first.
    view();
    return m_content;
}

std::unique_ptr<NQConfigTable> NQSessionSelectionViewController::getConfigTable() const
{
    // Each call makes a new object owned by the caller, used both to query a table and to hold one
    // of its rows. Other types give null: viewDidLoad turns that into an empty grid, and
    // getUrlArray tests the type before it calls.
    switch (m_taskType) {
    case 3:
        return std::make_unique<NQPingConfig>();
    case 4:
        return std::make_unique<NQHttpConfig>();
    case 5:
        return std::make_unique<NQDnsConfig>();
    case 10:
        return std::make_unique<NQMediaConfig>();
    case 11:
        return std::make_unique<NQTraceRouteConfig>();
    default:
        return nullptr;
    }
}

void NQSessionSelectionViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    QWidget* root = contentView();
    // A title set before the view loads is kept.
    if (title().isEmpty())
        setTitle(NQTestTypeTitles::titleForType(m_taskType));
    // The y position where the grid or the form begins. It stays 30 without the segmented control
    // and becomes 20 + 40 + 30 = 90 with it.
    m_topSpace = 30;

    // These are the types refreshCustomer has form rows for. For the others m_segmentedControl
    // stays null, which onStartButtonClick reads as the default configuration.
    if (m_taskType == 3 || m_taskType == 5 || m_taskType == 11) {
        m_segmentedControl = new SegmentedControl({QStringLiteral("默认配置"), QStringLiteral("自定义配置")}, root);
        m_segmentedControl->setObjectName(QStringLiteral("segmentedControl"));
        const int width = kDesignWidth;
        m_segmentedControl->setGeometry(width / 4, 20, width / 2, 40);
        // Selected before the signal is connected, so segmentAction does not run while the screen
        // is still being built.
        m_segmentedControl->setSelectedSegmentIndex(0);
        m_segmentedControl->setStyleSheet(QStringLiteral("QPushButton:checked { background: #007aff; color: white; }"));
        connect(m_segmentedControl, &SegmentedControl::valueChanged, this, [this] { segmentAction(); });
        m_segmentedControl->show();
        m_topSpace = m_segmentedControl->geometry().y() + m_segmentedControl->geometry().height() + 30;
    }

    m_startButton = new StartButton(QStringLiteral("开始测试"), root);
    m_startButton->setObjectName(QStringLiteral("startButton"));
    m_startButton->setProperty("tag", StartButtonTag);
    // Placed once, from the page's size at load time; a later resize of the page does not move it.
    m_startButton->setGeometry(kStartButtonMargin, root->height() - kStartButtonBottomSpace,
                               root->width() - 2 * kStartButtonMargin, kStartButtonHeight);
    QFont font = m_startButton->font();
    font.setPixelSize(16);
    m_startButton->setFont(font);
    connect(m_startButton, &QPushButton::clicked, this, [this] { onStartButtonClick(); });

    m_activeClass = new NQActivePlanClass(this);

    m_configsArray.clear();
    std::unique_ptr<NQConfigTable> selected = getConfigTable();
    if (selected)
        selected->moveToActiveSelect();
    // No selected item: nothing to show (a cleared record is not an item).
    const QList<QVariantMap> rows =
        selected && selected->_id() > 0 ? selected->getActiveSessionArray(selected->ID()) : QList<QVariantMap>();
    // Loading the screen clears the stored ticks of the listed records, so a choice made on an
    // earlier visit does not carry over.
    for (int i = 0; i < rows.size(); ++i) {
        std::shared_ptr<NQConfigTable> record = getConfigTable();
        record->loadValues(rows.at(i));
        // Must come before the box is reset: the reset arrives in didSelectedCheckBox, which looks
        // the record up by the box's tag and would store nothing if it were not in the list yet.
        m_configsArray.append(record);
        NQCheckBox* box = makeCheckBox(i, *record);
        // Reported to didSelectedCheckBox, which stores the reset.
        box->setChecked(false);
    }
    showEmptyHintIfNeeded();
}

NQCheckBox* NQSessionSelectionViewController::makeCheckBox(int index, const NQConfigTable& record)
{
    auto* box = new NQCheckBox(this, contentView());
    box->setObjectName(QStringLiteral("checkBox%1").arg(index));
    // Fills rows from the left. With a top space of 90, index 5 falls in column 1 of row 1: x = 80
    // + 5 = 85, y = 90 + 80 = 170.
    box->setGeometry((index % kBoxesPerRow) * kBoxPitch + 5, m_topSpace + (index / kBoxesPerRow) * kBoxPitch, kBoxSize,
                     kBoxSize);
    box->setText(record.DesName());
    box->setTitleColor(Qt::black);
    QFont font = box->font();
    font.setPixelSize(13);
    font.setBold(true);
    box->setFont(font);
    // The tag is the record's index in m_configsArray and the one link from a box to its record,
    // so the array must keep its order while boxes are shown.
    box->setTag(index);
    box->setInfoImage(getImageWith(record.DesName()));
    box->show();
    m_boxes.append(box);
    return box;
}

QList<NQCheckBox*> NQSessionSelectionViewController::checkBoxes() const
{
    QList<NQCheckBox*> boxes;
    // The widgets belong to the page and can go before this list does; a deleted box reads as null
    // and is left out.
    for (const QPointer<NQCheckBox>& box : m_boxes) {
        if (box)
            boxes.append(box);
    }
    return boxes;
}

void NQSessionSelectionViewController::didSelectedCheckBox(NQCheckBox* checkBox, bool checked)
{
    const int index = checkBox->tag();
    // A tag without a record is ignored, so nothing is stored for it.
    if (index < 0 || index >= m_configsArray.size())
        return;
    const std::shared_ptr<NQConfigTable>& record = m_configsArray.at(index);
    // Unticking is the same for each type: the one record is stored as 0 and the grid needs no
    // rebuild.
    if (!checked) {
        record->setCustomerSelected(0);
        record->commit();
        return;
    }
    if (m_taskType == 11) {
        // A traceroute runs one target: the tapped one alone is checked.
        for (const std::shared_ptr<NQConfigTable>& each : std::as_const(m_configsArray)) {
            // Clears the tapped record too; it is set again right after the loop, which leaves
            // exactly one record at 1.
            each->setCustomerSelected(0);
            each->commit();
        }
        record->setCustomerSelected(1);
        record->commit();
        // Rebuilding the grid takes the tick off the other boxes. It also hides the tapped box and
        // schedules its deletion, so checkBox must not be used after this call.
        refreshItems();
        return;
    }
    record->setCustomerSelected(1);
    record->commit();
}

void NQSessionSelectionViewController::onSelectAll(QObject*)
{
    for (const std::shared_ptr<NQConfigTable>& record : std::as_const(m_configsArray)) {
        record->setCustomerSelected(1);
        record->commit();
    }
    // The records are changed first and the boxes then redrawn from them, so the display follows
    // what was stored.
    refreshItems();
}

void NQSessionSelectionViewController::onSelectNone(QObject*)
{
    for (const std::shared_ptr<NQConfigTable>& record : std::as_const(m_configsArray)) {
        record->setCustomerSelected(0);
        record->commit();
    }
    refreshItems();
}

void NQSessionSelectionViewController::clearContent()
{
    // contentView would load the view, so an unloaded screen is left alone here.
    if (!isViewLoaded())
        return;
    // Direct children are enough: whatever lies inside them goes with its parent.
    const QList<QWidget*> children = contentView()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        // These two belong to the grid and the form alike and must survive the swap between them.
        if (child == m_segmentedControl || child == m_startButton)
            continue;
        // A check box may be the sender of the call that got here: it goes
        // once the event loop is back.
        child->hide();
        // Detached at once, so a search by name among the page's children, such as the one for
        // backgroundButton, no longer finds a widget that is waiting for deletion.
        child->setParent(nullptr);
        child->deleteLater();
    }
    // The deletions are still pending, so the guarded pointers are not null yet; without this,
    // checkBoxes would return the old boxes next to the new ones.
    m_boxes.clear();
}

void NQSessionSelectionViewController::refreshItems()
{
    if (!isViewLoaded())
        return;
    clearContent();
    for (int i = 0; i < m_configsArray.size(); ++i) {
        NQCheckBox* box = makeCheckBox(i, *m_configsArray.at(i));
        // Uses setSelected, not setChecked: the latter reports to didSelectedCheckBox, which for
        // type 11 would call refreshItems again from within this loop.
        box->setSelected(m_configsArray.at(i)->customerSelected() == 1);
    }
    showEmptyHintIfNeeded();
}

void NQSessionSelectionViewController::showEmptyHintIfNeeded()
{
    // Does nothing while there are targets, so callers need no test of their own. The label is a
    // child of the page and is removed by the next clearContent.
    if (!m_configsArray.isEmpty())
        return;
    // Without targets the grid would be blank: say why.
    auto* hint = new QLabel(QStringLiteral("暂无测试目标，请先更新业务配置"), contentView());
    hint->setObjectName(QStringLiteral("emptyHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("QLabel { color: #8e8e93; }"));
    QFont font = hint->font();
    font.setPixelSize(14);
    hint->setFont(font);
    hint->setGeometry(0, m_topSpace + 40, kDesignWidth, 30);
    hint->show();
}

void NQSessionSelectionViewController::segmentAction()
{
    if (!m_segmentedControl)
        return;
    if (m_segmentedControl->selectedSegmentIndex() == 1) {
        m_lastTransition = QStringLiteral("fromRight");
        refreshCustomer();
    } else {
        m_lastTransition = QStringLiteral("fromLeft");
        // Earlier ticks come back with the grid: it is redrawn from the records, without the reset
        // that viewDidLoad makes.
        refreshItems();
    }
}

void NQSessionSelectionViewController::buttonBgAction()
{
    // Takes the focus only from a widget inside this view, so a field elsewhere in the application
    // keeps it. Serves both a press beside the fields and the save of the form.
    if (QWidget* focused = QApplication::focusWidget(); focused && view()->isAncestorOf(focused))
        focused->clearFocus();
}

// Adds a caption, a field and a hint, and returns the field. A row takes 30 for the field and 15
// for the hint, so rows must be at least 45 apart; the callers leave 50 or 60.
TextField* NQSessionSelectionViewController::addFormRow(const QString& label, const QString& placeholder,
                                                        const QString& hint, int y)
{
    QWidget* root = contentView();
    auto* caption = new QLabel(label, root);
    QFont font = caption->font();
    font.setPixelSize(15);
    caption->setFont(font);
    caption->setGeometry(20, y, 70, 30);
    caption->show();

    auto* field = new TextField(root);
    field->setGeometry(100, y, 180, 30);
    field->setFont(font);
    field->setPlaceholder(placeholder);
    // This merely suggests a keypad to the input method and does not keep other characters out, so
    // the text still has to be checked when the form is saved.
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid black; background: white; padding-left: 2px; }"));
    field->show();

    auto* hintLabel = new QLabel(hint, root);
    QFont small = hintLabel->font();
    small.setPixelSize(10);
    hintLabel->setFont(small);
    hintLabel->setStyleSheet(QStringLiteral("QLabel { color: blue; }"));
    hintLabel->setGeometry(100, y + 30, 200, 15);
    hintLabel->show();
    return field;
}

void NQSessionSelectionViewController::refreshCustomer()
{
    if (!isViewLoaded())
        return;
    // Clears the grid, or an earlier form, first. The records in m_configsArray stay, so the way
    // back to the grid loses no choice.
    clearContent();
    QWidget* root = contentView();

    // A transparent button behind the form catches presses that hit no field and drops the focus.
    // SelectionContent finds it by its object name and keeps it as large as the page.
    auto* background = new QPushButton(root);
    background->setObjectName(QStringLiteral("backgroundButton"));
    background->setFlat(true);
    background->setFocusPolicy(Qt::NoFocus);
    background->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    background->setGeometry(root->rect());
    connect(background, &QPushButton::pressed, this, &NQSessionSelectionViewController::buttonBgAction);
    background->show();
    background->lower();
    if (m_segmentedControl)
        m_segmentedControl->raise();
    m_startButton->raise();

    const int t = m_topSpace;
    // Starts at the same height as the address caption, so the combo box at y = 0 inside it lines
    // up with that caption. The extra height leaves room for the open list.
    m_bgScrollView = new NQComboBoxScrollView(QRect(0, t, kDesignWidth, 400), root);
    m_bgScrollView->setObjectName(QStringLiteral("bgScrollView"));
    m_bgScrollView->show();

    m_comBox = new NQComboBoxView(QRect(100, 0, 180, 30), m_bgScrollView);
    m_comBox->setObjectName(QStringLiteral("comBox"));
    m_comBox->setAutoFillBackground(true);
    QPalette palette = m_comBox->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_comBox->setPalette(palette);
    m_comBox->setArrowImgName(ArrowImageName);
    m_comBox->setTitlesList(getUrlArray());
    m_comBox->setDelegate(this);
    m_comBox->setSupView(m_bgScrollView);
    m_comBox->defaultSettings();
    m_comBox->setTag(0);
    m_comBox->show();

    auto* addressLabel = new QLabel(QStringLiteral("测试地址:"), root);
    QFont font = addressLabel->font();
    font.setPixelSize(15);
    addressLabel->setFont(font);
    addressLabel->setGeometry(20, t, 70, 30);
    addressLabel->show();

    // Reset because each type fills a different set of fields, and those of an earlier form are on
    // their way to deletion. A field left null is read as empty text by saveCustomerConfig.
    m_packageSizeField = nullptr;
    m_packageCountField = nullptr;
    m_timeoutField = nullptr;
    const QString timeoutHint = QStringLiteral("*请输入超时时间（秒），默认3秒*");
    switch (m_taskType) {
    case 3:
        m_packageSizeField = addFormRow(QStringLiteral("发包大小:"), QStringLiteral("64"),
                                        QStringLiteral("*请输入发包大小，默认64字节*"), t + 50);
        m_packageCountField = addFormRow(QStringLiteral("发送包数:"), QStringLiteral("3"),
                                         QStringLiteral("*请输入发包数，默认3个*"), t + 110);
        m_timeoutField = addFormRow(QStringLiteral("超时时间:"), QStringLiteral("3"), timeoutHint, t + 170);
        break;
    case 5:
        m_timeoutField = addFormRow(QStringLiteral("超时时间:"), QStringLiteral("3"), timeoutHint, t + 40);
        break;
    case 11:
        // For type 11 this field holds the maximum number of hops, not a packet count;
        // saveCustomerConfig accordingly stores it in the TTL column.
        m_packageCountField = addFormRow(QStringLiteral("最大跳数:"), QStringLiteral("30"),
                                         QStringLiteral("*请输入最多跳数，默认30跳*"), t + 40);
        m_timeoutField = addFormRow(QStringLiteral("超时时间:"), QStringLiteral("3"), timeoutHint, t + 90);
        break;
    default:
        break;
    }
    if (m_packageSizeField)
        m_packageSizeField->setObjectName(QStringLiteral("PackageSizeField"));
    if (m_packageCountField)
        m_packageCountField->setObjectName(QStringLiteral("PackageCountField"));
    if (m_timeoutField)
        m_timeoutField->setObjectName(QStringLiteral("TimeoutField"));

    // The open list lies over the rows below the address.
    m_bgScrollView->raise();
}

QStringList NQSessionSelectionViewController::getUrlArray() const
{
    QStringList list;
    // Also guards the use of the table below: for these three types getConfigTable does not return
    // null.
    if (m_taskType != 3 && m_taskType != 5 && m_taskType != 11)
        return list;
    std::unique_ptr<NQConfigTable> table = getConfigTable();
    // Suggests the addresses of rows whose isSilence is 0, in the order the query gives them. Each
    // row is loaded into a new record, so no value of the previous row can linger.
    for (const QVariantMap& row : table->getArrayWithParm(QStringLiteral("isSilence = 0"))) {
        std::unique_ptr<NQConfigTable> record = getConfigTable();
        record->loadValues(row);
        list.append(dest(*record));
    }
    return list;
}

namespace {

// One number of the custom form: its row label (without the colon), the
// configuration column it fills, and the default its hint names.
struct FormNumber {
    QString label;
    QString column;
    QString fallback;
    // A guarded pointer: if the field is deleted it becomes null and counts as left empty.
    QPointer<TextField> field;
};

} // namespace

// Checks the form and stores it as the custom target; the result tells onStartButtonClick whether
// to start. Nothing is stored unless the check has passed.
bool NQSessionSelectionViewController::saveCustomerConfig()
{
    buttonBgAction();
    // Without a combo box or its field the address is empty, and the check below decides about it
    // like any other input.
    const QString typed = m_comBox && m_comBox->DestField() ? m_comBox->DestField()->text() : QString();
    const QString address = typed.trimmed();

    QList<FormNumber> numbers;
    QString tableName;
    switch (m_taskType) {
    case 3:
        tableName = QStringLiteral("Ping_Config");
        // The fallbacks repeat the defaults that refreshCustomer shows as placeholders and hints
        // (64, 3 and 3 here). Change them together, or the form promises one value and stores
        // another.
        numbers = {{QStringLiteral("发包大小"), QStringLiteral("PackageSize"), QStringLiteral("64"), m_packageSizeField},
                   {QStringLiteral("发送包数"), QStringLiteral("Loop"), QStringLiteral("3"), m_packageCountField},
                   {QStringLiteral("超时时间"), QStringLiteral("Timeout"), QStringLiteral("3"), m_timeoutField}};
        break;
    case 5:
        tableName = QStringLiteral("Dns_Config");
        numbers = {{QStringLiteral("超时时间"), QStringLiteral("Timeout"), QStringLiteral("3"), m_timeoutField}};
        break;
    case 11:
        tableName = QStringLiteral("TraceRoute_Config");
        numbers = {{QStringLiteral("最大跳数"), QStringLiteral("TTL"), QStringLiteral("30"), m_packageCountField},
                   {QStringLiteral("超时时间"), QStringLiteral("Timeout"), QStringLiteral("3"), m_timeoutField}};
        break;
    default:
        break;
    }

    // The address and every number typed, checked as the configuration
    // list's form checks them; nothing starts on a refusal. An empty number
    // takes the default its hint names.
    QList<NQCustomTargetCheck::TypedNumber> typedNumbers;
    // Passes the texts as typed, with an empty one left empty: the defaults are filled in after
    // the check, not before it.
    for (const FormNumber& number : std::as_const(numbers))
        typedNumbers.append({number.label, number.column, number.field ? number.field->text() : QString()});
    if (const auto refusal = NQCustomTargetCheck::check(tableName, address, typedNumbers)) {
        NQCustomTargetCheck::showRefusal(*refusal);
        return false;
    }
    // A type without a case above has no form values to store, so the start may go on.
    if (tableName.isEmpty())
        return true;
    QVariantMap values;
    values.insert(QStringLiteral("Dest"), address);
    for (const FormNumber& number : std::as_const(numbers)) {
        const QString text = number.field ? number.field->text().trimmed() : QString();
        // For type 3, a blank size and a count typed as " 5 " end up as PackageSize 64 and Loop 5,
        // provided the check accepted them.
        values.insert(number.column, text.isEmpty() ? number.fallback : text);
    }

    NQSilenceConfig store;
    bool stored = false;
    // The return above leaves types 3, 5 and 11, so the last branch stands for 11. A new form type
    // needs its own branch here.
    if (m_taskType == 3)
        stored = store.addCustomerPing(values);
    else if (m_taskType == 5)
        stored = store.addCustomerDns(values);
    else
        stored = store.addCustomerTraceRoute(values);
    return stored;
}

void NQSessionSelectionViewController::onStartButtonClick(QObject*)
{
    // A tap while the screen slides in or out reaches nothing (as on the
    // phone): the runner would take the end of that slide for the end of
    // its test.
    if (!isAppeared())
        return;
    const bool custom = m_segmentedControl && m_segmentedControl->selectedSegmentIndex() == 1;
    // The form is saved just in custom mode, and a refused or failed save ends here, before the
    // runner's tasks are touched.
    if (custom && !saveCustomerConfig())
        return;
    runPlan(custom);
}

void NQSessionSelectionViewController::runPlan(bool customer)
{
    if (!m_activeClass)
        return;
    // The runner serves each start of this screen, so the previous task is removed before the new
    // one is added.
    m_activeClass->clearAllTask();
    if (customer)
        m_activeClass->setIsCustomerConfig(true);
    m_activeClass->addTaskWithType(m_taskType);
    // Set before the run, so that an event sent while runPlan is still executing already reaches
    // this screen.
    m_activeClass->setDelegate(this);
    m_activeClass->runPlan();
}

void NQSessionSelectionViewController::onEmpty(const QString& title)
{
    auto* alert = new AlertView(title, QString(), nullptr, QStringLiteral("确定"));
    alert->show();
}

QString NQSessionSelectionViewController::iconNameFor(const QString& desName)
{
    // Built on the first call and kept for later ones.
    static const QList<QPair<QString, QString>> icons = {
        {QStringLiteral("腾讯"), QStringLiteral("http_tengxun.png")},
        {QStringLiteral("淘宝"), QStringLiteral("http_taobao.png")},
        {QStringLiteral("微博"), QStringLiteral("http_xinlangweibo.png")},
        {QStringLiteral("网易"), QStringLiteral("http_wangyi.png")},
        {QStringLiteral("新浪"), QStringLiteral("http_xinlang.png")},
        {QStringLiteral("凤凰"), QStringLiteral("http_fenghuang.png")},
        {QStringLiteral("百度"), QStringLiteral("http_baidu.png")},
        {QStringLiteral("人民"), QStringLiteral("http_renmin.png")},
        {QStringLiteral("苹果"), QStringLiteral("http_pingguo.png")},
        {QStringLiteral("Apple"), QStringLiteral("http_pingguo.png")},
        {QStringLiteral("搜狐"), QStringLiteral("http_souhu.png")},
        {QStringLiteral("爱奇艺"), QStringLiteral("http_aiqiyi.png")},
        {QStringLiteral("优酷"), QStringLiteral("http_youku.png")},
    };
    for (const auto& [name, image] : icons) {
        // The whole name must match, including case: "Apple" finds its icon, while "apple" or
        // "Apple " with a trailing space gets http_other.png.
        if (desName == name)
            return image;
    }
    return QStringLiteral("http_other.png");
}

QPixmap NQSessionSelectionViewController::getImageWith(const QString& desName)
{
    return NQImageNamed::imageNamed(iconNameFor(desName));
}

QPixmap NQSessionSelectionViewController::createImageWithColor(const QColor& color)
{
    // One pixel is enough, as a plain colour looks the same when stretched to any size.
    QPixmap pixmap(1, 1);
    pixmap.fill(color);
    return pixmap;
}
