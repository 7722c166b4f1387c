/*
 * Lists the groups of one task type and lets the user choose, inspect or delete one, with
 * NQConfigGroups turning row indexes into records. A tap moves the selection mark and reloads the
 * table, and the detail button hands the loaded record to a new detail screen. For ping, DNS and
 * traceroute there is also a form, which passes its values through the empty check and
 * NQCustomTargetCheck before addCustomerTarget stores them. The task type must be set before the
 * table asks for rows, as every callback depends on it.
 */
#include "ui/reports/NQConfigListViewController.h"

#include "config/NQConfigTable.h"
#include "config/NQSilenceConfig.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "ui/measure/home/NQCustomTargetCheck.h"
#include "ui/reports/NQConfigDetailViewController.h"
#include "ui/reports/NQConfigGroups.h"

#include <QLabel>

namespace {
// These three types must stay in step with tableOf and with the branches of addCustomerTarget: a
// type added in one place only would lack its table name or its store call.
bool takesAddedTargets(int taskType)
{
    return taskType == 3 || taskType == 5 || taskType == 11;
}

// The configuration table of the types that take added targets.
QString tableOf(int taskType)
{
    switch (taskType) {
    case 3: return QStringLiteral("Ping_Config");
    case 5: return QStringLiteral("Dns_Config");
    case 11: return QStringLiteral("TraceRoute_Config");
    default: return QString();
    }
}
} // namespace

NQConfigListViewController::NQConfigListViewController()
    : TableViewController(TableView::Style::Plain)
{
}

void NQConfigListViewController::viewDidLoad()
{
    TableViewController::viewDidLoad();
    tableView()->registerCellStyle(CellIdentifier, TableViewCell::Style::Value1);
}

int NQConfigListViewController::tableViewNumberOfRowsInSection(TableView*, int)
{
    return NQConfigGroups(m_taskType).groupCount();
}

TableViewCell* NQConfigListViewController::tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    TableViewCell* cell = table->dequeueReusableCellWithIdentifier(CellIdentifier);
    if (!cell)
        cell = new TableViewCell(TableViewCell::Style::Value1, CellIdentifier);
    // The detail button is what leads to tableViewAccessoryButtonTappedForRowWithIndexPath; a tap
    // on the rest of the row selects the group.
    cell->setAccessoryType(TableViewCell::Accessory::DetailButton);
    const NQConfigGroups groups(m_taskType);
    // Null when the group has gone since the rows were counted; the row then shows the icon
    // without a name and no mark.
    const std::unique_ptr<NQConfigTable> record = groups.recordAt(indexPath.row);
    cell->textLabel()->setText(QStringLiteral("📋  %1").arg(record ? record->Name() : QString()));
    // The mark is looked up by ID and not read from the loaded record, because that record is just
    // one row of the group. The null test must come first, as ID() is called on the record.
    const bool selected = record && groups.isSelectedItem(record->ID());
    cell->detailTextLabel()->setText(selected ? QStringLiteral("💡") : QString());
    return cell;
}

void NQConfigListViewController::tableViewDidSelectRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    NQConfigGroups(m_taskType).selectGroupAt(indexPath.row);
    // The whole table is reloaded because the mark leaves one row and appears on another.
    table->reloadData();
}

void NQConfigListViewController::tableViewAccessoryButtonTappedForRowWithIndexPath(TableView*, const IndexPath& indexPath)
{
    std::unique_ptr<NQConfigTable> record = NQConfigGroups(m_taskType).recordAt(indexPath.row);
    if (!record || !navigationController())
        return;
    auto detail = std::make_shared<NQConfigDetailViewController>();
    detail->setTaskType(m_taskType);
    detail->setRow(indexPath.row);
    // The unique owner becomes a shared one, so the detail screen can keep the record after this
    // method returns. Type and record are set before the push because the detail screen reads its
    // rows once, when its view loads.
    detail->setSessionCofig(std::shared_ptr<NQConfigTable>(std::move(record)));
    navigationController()->pushViewController(detail, true);
}

bool NQConfigListViewController::tableViewCanEditRowAtIndexPath(TableView*, const IndexPath& indexPath)
{
    // Tested first, so the other types are refused without reading the store.
    if (!takesAddedTargets(m_taskType))
        return false;
    const std::unique_ptr<NQConfigTable> record = NQConfigGroups(m_taskType).recordAt(indexPath.row);
    return record && record->isCustomer() != 0;
}

void NQConfigListViewController::tableViewCommitEditingStyle(TableView* table, EditingStyle style,
                                                             const IndexPath& indexPath)
{
    if (style != EditingStyle::Delete)
        return;
    const NQConfigGroups groups(m_taskType);
    // The record is loaded and its isCustomer flag tested again here, so the deletion does not
    // depend on tableViewCanEditRowAtIndexPath having been asked before.
    std::unique_ptr<NQConfigTable> record = groups.recordAt(indexPath.row);
    if (!record || record->isCustomer() == 0)
        return;
    record->remove();
    // The removed target may have been the chosen one: the first group
    // takes over.
    std::unique_ptr<NQConfigTable> probe = groups.newRecord();
    // A position of -1 is taken to mean that no row is marked. If the deletion left no group at
    // all, selectGroupAt(0) returns false and changes nothing.
    if (probe && probe->getSelectPosition() == -1)
        groups.selectGroupAt(0);
    table->reloadData();
}

// ------------------------------------------------------------ added targets

void NQConfigListViewController::onEmpty(const QString& message)
{
    auto* alert = new AlertView(message, QString(), nullptr, QStringLiteral("确定"));
    alert->show();
}

void NQConfigListViewController::onStartButtonClick()
{
    auto* form = new AlertView(QStringLiteral("添加新配置"), QString(), nullptr, QStringLiteral("取消"),
                               {QStringLiteral("确定")});
    QList<TextField*> fields;
    const QStringList placeholders = m_taskType == 11
        ? QStringList{QStringLiteral("目标名称"), QStringLiteral("目标地址"), QStringLiteral("TTL")}
        : QStringList{QStringLiteral("目标名称"), QStringLiteral("目标地址")};
    // The tag is the field's index and ties it to its placeholder, its key and its message for an
    // empty text. For example, tag 2 is the TTL field, which exists for type 11 only, so the three
    // lists must keep the same order.
    for (int tag = 0; tag < placeholders.size(); ++tag) {
        TextField* field = form->addTextField();
        field->setTag(tag);
        field->setPlaceholder(placeholders.at(tag));
        // Input hints steer the on-screen keyboard but do not validate the text, so the values are
        // still checked after the button is pressed.
        field->setInputMethodHints(tag == 1 ? Qt::ImhUrlCharactersOnly
                                            : (tag == 2 ? Qt::ImhDigitsOnly : Qt::ImhNone));
        fields << field;
    }
    // The form's answer comes after this method has returned, so the handler checks through the
    // QPointer that the list still exists.
    QPointer<NQConfigListViewController> self = this;
    connect(form, &AlertView::clickedButtonAtIndex, this, [self, fields](int index) {
        // Index 0 is the cancel button; index 1 is "确定", the only other button.
        if (!self || index != 1)
            return;
        static const QStringList keys = {QStringLiteral("Name"), QStringLiteral("Dest"), QStringLiteral("TTL")};
        static const QStringList empties = {QStringLiteral("目标名称不能为空"), QStringLiteral("目标地址不能为空"),
                                            QStringLiteral("TTL不能为空")};
        QVariantMap values;
        // Stops at the first empty field: with a name but no address, the alert says "目标地址不能为空"
        // and nothing is stored.
        for (TextField* field : fields) {
            if (field->text().isEmpty()) {
                self->onEmpty(empties.value(field->tag()));
                return;
            }
            values.insert(keys.value(field->tag()), field->text());
        }
        // The address and the hop count, checked as the target selection
        // page checks its own form: a value out of range is refused there
        // and here alike, never stored as another.
        QList<NQCustomTargetCheck::TypedNumber> numbers;
        // Ping and DNS forms have no TTL key, so for them the list of numbers stays empty and only
        // the address is checked.
        if (values.contains(QStringLiteral("TTL")))
            numbers.append({QStringLiteral("TTL"), QStringLiteral("TTL"), values.value(QStringLiteral("TTL")).toString()});
        const QString address = values.value(QStringLiteral("Dest")).toString();
        if (const auto refusal = NQCustomTargetCheck::check(tableOf(self->taskType()), address, numbers)) {
            NQCustomTargetCheck::showRefusal(*refusal);
            return;
        }
        // The trimmed address replaces the typed one, so outer spaces do not reach the store. The
        // TTL is treated alike: " 30 " becomes "30".
        values.insert(QStringLiteral("Dest"), address.trimmed());
        if (values.contains(QStringLiteral("TTL")))
            values.insert(QStringLiteral("TTL"), values.value(QStringLiteral("TTL")).toString().trimmed());
        self->addCustomerTarget(values);
    });
    form->show();
}

void NQConfigListViewController::addCustomerTarget(const QVariantMap& values)
{
    NQSilenceConfig store;
    // Starts as true so that a type with no branch below stores nothing and raises no refusal; the
    // table is merely reloaded.
    bool stored = true;
    if (m_taskType == 5)
        stored = store.addCustomerDns(values);
    else if (m_taskType == 3)
        stored = store.addCustomerPing(values);
    else if (m_taskType == 11)
        stored = store.addCustomerTraceRoute(values);
    // The store holds a caller that did not check to the same ranges; the
    // only number of this form is the traceroute's hop count.
    if (!stored)
        NQCustomTargetCheck::showRefusal({QStringLiteral("TTL输入有误"), QStringLiteral("请输入1至255之间的整数")});
    tableView()->reloadData();
}
