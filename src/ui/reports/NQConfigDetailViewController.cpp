/*
 * Builds a read-only table from the rows of one configuration group. viewDidLoad has loadRows fill
 * m_currentDataArray from the session record, and the table callbacks then work from that list and
 * m_taskType without going back to the store. Section 0 summarises the first row, while section n
 * shows row n - 1 through the label and column pairs of targetFields. The task type and the record
 * have to be set before the view loads, because their setters only store the value and reload
 * nothing.
 */
#include "ui/reports/NQConfigDetailViewController.h"

#include "config/NQConfigTable.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

#include <QLabel>

namespace {
constexpr int kSummaryRows = 4;

// A column that is absent from the row gives an invalid QVariant, which also counts as null, so a
// missing column and a stored NULL both end as an empty text.
QString textOf(const QVariantMap& row, const QString& column)
{
    const QVariant value = row.value(column);
    return value.isNull() ? QString() : value.toString();
}
} // namespace

NQConfigDetailViewController::NQConfigDetailViewController()
    : TableViewController(TableView::Style::Grouped)
{
}

// The size of this list is the row count of every target section, and textsAt picks its entry by
// row index, so adding a field here is enough to add a row. A type outside the cases gets an empty
// list: its target sections keep their headers but have no rows.
QList<NQConfigDetailViewController::Field> NQConfigDetailViewController::targetFields(int taskType)
{
    const Field name{QStringLiteral("目标名称"), QStringLiteral("DesName")};
    const Field dest{QStringLiteral("目标地址"), QStringLiteral("Dest")};
    switch (taskType) {
    case 1:
        return {name, {QStringLiteral("FTP服务器地址"), QStringLiteral("IP")}};
    case 2:
        return {name, {QStringLiteral("FTP服务器地址"), QStringLiteral("IP")},
                {QStringLiteral("上传文件大小"), QStringLiteral("UploadFileSize")}};
    case 3:
        return {name, dest, {QStringLiteral("包大小"), QStringLiteral("PackageSize")},
                {QStringLiteral("循环次数"), QStringLiteral("Loop")}};
    case 4:
    case 7:
        return {name, dest};
    case 5:
        // The layout also knows "列表" (DnsList); the DNS sections show two rows.
        return {name, dest};
    case 8:
    case 10:
        return {name};
    case 9:
        return {name, {QStringLiteral("上传文件大小"), QStringLiteral("UploadFileSize")}};
    case 11:
        return {name, dest, {QStringLiteral("TTL"), QStringLiteral("TTL")}};
    default:
        return {};
    }
}

void NQConfigDetailViewController::viewDidLoad()
{
    TableViewController::viewDidLoad();
    tableView()->registerCellStyle(CellIdentifier, TableViewCell::Style::Value1);
    loadRows();
}

void NQConfigDetailViewController::loadRows()
{
    // Emptied before the record is checked, so that a load without a record leaves the summary
    // section alone and no rows of an earlier load.
    m_currentDataArray.clear();
    if (!m_sessionCofig)
        return;
    NQConfigTable& table = *m_sessionCofig;
    // Values are bound, so a group name with quotes reads like any other.
    if (m_taskType == 8) {
        // The bound values fill the question marks from left to right, so the list must keep the
        // order of the clause: name first, then the silence flag.
        m_currentDataArray = table.getArrayWithParm(QStringLiteral("Name = ? AND isSilence=?"),
                                                    {table.Name(), table.isSilence()});
    } else if (m_taskType == 9) {
        m_currentDataArray = table.getArrayWithParm(QStringLiteral("Name = ? AND isSilence=? AND TransMode = '2'"),
                                                    {table.Name(), table.isSilence()});
    } else {
        m_currentDataArray = table.getConfigArrar(table.Name());
    }
}

int NQConfigDetailViewController::numberOfSectionsInTableView(TableView*)
{
    // The summary section exists even when nothing was read: no rows give 1 section, three rows
    // give 4.
    return int(m_currentDataArray.size()) + 1;
}

int NQConfigDetailViewController::tableViewNumberOfRowsInSection(TableView*, int section)
{
    if (section == 0)
        return kSummaryRows;
    return int(targetFields(m_taskType).size());
}

QString NQConfigDetailViewController::tableViewTitleForHeaderInSection(TableView*, int section)
{
    if (section == 0)
        return QStringLiteral("配置详情");
    // Section 0 is the summary, so the section index already counts targets from 1 and needs no
    // offset.
    return QStringLiteral("目标 %1").arg(section);
}

QPair<QString, QString> NQConfigDetailViewController::textsAt(const IndexPath& indexPath) const
{
    if (indexPath.section == 0) {
        // Every summary value comes from the first row read; without one the
        // values stay empty.
        const QVariantMap first = m_currentDataArray.value(0);
        // Without this flag an empty result would show the bare units "次" and "秒". With a row
        // whose Count is 5 the text is "5次".
        const bool any = !m_currentDataArray.isEmpty();
        switch (indexPath.row) {
        case 0:
            return {QStringLiteral("名称"), textOf(first, QStringLiteral("Name"))};
        case 1:
            return {QStringLiteral("次数"), any ? QStringLiteral("%1次").arg(textOf(first, QStringLiteral("Count"))) : QString()};
        case 2:
            return {QStringLiteral("超时"), any ? QStringLiteral("%1秒").arg(textOf(first, QStringLiteral("Timeout"))) : QString()};
        case 3:
            if (!any)
                return {QStringLiteral("一键测试"), QString()};
            // toInt() gives 0 for a null or non-numeric value, so such a row reads as "不支持".
            return {QStringLiteral("一键测试"), first.value(QStringLiteral("OneClickTest")).toInt() != 0
                                                    ? QStringLiteral("支持")
                                                    : QStringLiteral("不支持")};
        default:
            return {};
        }
    }
    // Section 1 reads element 0. Both value() calls return an empty default when the index is out
    // of range, so a stray index path gives empty texts where at() would assert.
    const QVariantMap target = m_currentDataArray.value(indexPath.section - 1);
    const Field field = targetFields(m_taskType).value(indexPath.row);
    return {field.label, textOf(target, field.column)};
}

TableViewCell* NQConfigDetailViewController::tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(CellIdentifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::Style::Value1, CellIdentifier);
    // A dequeued cell may have served another row, so everything this table shows on it is set
    // again each time.
    cell->setAccessoryType(TableViewCell::Accessory::None);
    cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
    const auto [label, value] = textsAt(indexPath);
    cell->textLabel()->setText(label);
    cell->detailTextLabel()->setText(value);
    return cell;
}
