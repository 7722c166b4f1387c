#include "ui/reports/NQSettingsViewController.h"

#include "platform/ui/TableViewCell.h"
#include "reports/NQSilenceLogUploader.h"
#include "platform/ui/Window.h"
#include "ui/reports/NQAbout.h"
#include "ui/reports/NQAdvanceFunction.h"
#include "ui/reports/NQDeviceUDID.h"
#include "ui/reports/NQMobileNumber.h"
#include "ui/reports/NQPhoneLocation.h"
#include "ui/reports/NQSettingItemUpload.h"
#include "ui/reports/NQSoftwareVersion.h"

#include <QFontMetrics>
#include <QLabel>

namespace {
constexpr int kDetailPixels = 16;
constexpr int kSmallestDetailPixels = 11;
// The cell's margins, spacing and accessory around the two labels.
constexpr int kCellChrome = 15 + 10 + 10 + 10 + 22;

// A long value (the device identity) shrinks until it fits beside its
// title, as far as it stays legible; beyond that it takes two lines.
void fitDetail(TableViewCell* cell)
{
    QLabel* detail = cell->detailTextLabel();
    if (!detail)
        return;
    // Laid out for the 320-point design (the cell has no size yet).
    const int room = Window::DesignWidth - kCellChrome
        - QFontMetrics(cell->textLabel()->font()).horizontalAdvance(cell->textLabel()->text());
    QFont font = detail->font();
    int pixels = kDetailPixels;
    for (; pixels > kSmallestDetailPixels; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).horizontalAdvance(detail->text()) <= room)
            break;
    }
    font.setPixelSize(pixels);
    detail->setFont(font);
    const bool wraps = QFontMetrics(font).horizontalAdvance(detail->text()) > room;
    detail->setWordWrap(wraps);
    detail->setMinimumWidth(wraps ? qMax(0, room) : 0);
}
} // namespace

NQSettingsViewController::NQSettingsViewController()
{
    setTitle(QStringLiteral("系统设置"));
}

NQSettingsViewController::~NQSettingsViewController() = default;

void NQSettingsViewController::loadView()
{
    m_tableView = new TableView(TableView::Style::Grouped);
    m_tableView->setObjectName(QStringLiteral("selfTableView"));
    m_tableView->registerCellStyle(CellIdentifier, TableViewCell::Style::Value1);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    setView(m_tableView);
}

void NQSettingsViewController::viewDidLoad()
{
    // The base makes the upload overlay first.
    NQLogUploadViewController::viewDidLoad();
    // A home city chosen from here is sent by the registration upload.
    NQSilenceLogUploader::installAsRegistrationUpload();
    initData();
    m_tableView->reloadData();
}

void NQSettingsViewController::initData()
{
    // The old rows may still be on the call stack (an alert or a delayed
    // call of theirs): they go once control is back in the event loop.
    for (std::unique_ptr<NQSettingItemBase>& item : m_items)
        item.release()->deleteLater();
    m_items.clear();
    m_items.push_back(NQSettingItemBase::create<NQSettingItemUpload>(this));
    m_items.push_back(NQSettingItemBase::create<NQMobileNumber>(this));
    m_items.push_back(NQSettingItemBase::create<NQDeviceUDID>(this));
    m_items.push_back(NQSettingItemBase::create<NQSoftwareVersion>(this));
    m_items.push_back(NQSettingItemBase::create<NQAdvanceFunction>(this));
    m_items.push_back(NQSettingItemBase::create<NQPhoneLocation>(this));
    m_items.push_back(NQSettingItemBase::create<NQAbout>(this));
}

NQSettingItemBase* NQSettingsViewController::itemAt(int row) const
{
    return row >= 0 && row < int(m_items.size()) ? m_items[size_t(row)].get() : nullptr;
}

void NQSettingsViewController::NQCityChanges()
{
    initData();
    if (m_tableView)
        m_tableView->reloadData();
}

int NQSettingsViewController::tableViewNumberOfRowsInSection(TableView*, int)
{
    return int(m_items.size());
}

TableViewCell* NQSettingsViewController::tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(CellIdentifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::Style::Value1, CellIdentifier);
    if (NQSettingItemBase* item = itemAt(indexPath.row))
        item->createCell(cell);
    fitDetail(cell);
    return cell;
}

void NQSettingsViewController::tableViewDidSelectRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    table->deselectRowAtIndexPath(indexPath, true);
    // The row may rebuild the list (and so go away) from inside its action.
    if (QPointer<NQSettingItemBase> item = itemAt(indexPath.row))
        item->didSelect();
}
