#include "tasks/NQTaskRowRules.h"

#include "config/NQConfigTable.h"
#include "engine/NQTaskBaseClass.h"

NQRunMode runModeOf(const NQTaskBaseClass& task)
{
    if (task.isSilence() != 0)
        return NQRunMode::Silent;
    if (task.isOneKey())
        return NQRunMode::OneKey;
    if (task.isCustomerConfig())
        return NQRunMode::Customer;
    return NQRunMode::Selected;
}

const NQModeRule& NQRowRules::forMode(NQRunMode mode) const
{
    switch (mode) {
    case NQRunMode::Silent:
        return silent;
    case NQRunMode::OneKey:
        return oneKey;
    case NQRunMode::Customer:
        return customer;
    case NQRunMode::Selected:
        break;
    }
    return selected;
}

NQConfigRows selectRows(const NQModeRule& rule, const NQConfigMaker& make)
{
    const std::shared_ptr<NQConfigTable> item = make();
    switch (rule.item.kind) {
    case NQItemQuery::Kind::Silence:
        item->moveToSilence();
        break;
    case NQItemQuery::Kind::ActiveSelect:
        item->moveToActiveSelect();
        break;
    case NQItemQuery::Kind::SelectWith:
        item->moveToSelectWith(rule.item.clause);
        break;
    case NQItemQuery::Kind::Where:
        item->moveTosql(rule.item.clause);
        break;
    }
    // A load that finds nothing leaves the record cleared with `_id` 0: no
    // item, so no rows (rather than the rows of an item whose `ID` is 0).
    if (item->_id() <= 0)
        return {};

    const int itemId = item->ID();
    const QList<QVariantMap> found = rule.rows.where.isEmpty()
        ? item->getActiveSessionArray(itemId)
        : item->getActiveSessionArrayWithSql(rule.rows.where, {itemId});
    NQConfigRows rows;
    for (const QVariantMap& values : found) {
        std::shared_ptr<NQConfigTable> row = make();
        row->loadValues(values);
        rows.append(std::move(row));
    }
    return rows;
}

void loadRowsByRules(NQTaskBaseClass& task, const NQRowRules& rules, const NQConfigMaker& make)
{
    task.sessionArray().append(selectRows(rules.forMode(runModeOf(task)), make));
    task.setHasSession(!task.sessionArray().isEmpty());
}
