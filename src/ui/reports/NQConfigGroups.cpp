/*
 * Answers questions about the groups of one task type by list position, using the record class
 * that newRecord picks for the type. Each call works on a fresh record, so only m_taskType is kept
 * and a change in the store shows at the next call. recordAt finds a position through groupClause,
 * and selectGroupAt combines it with clearSelection to move the mark.
 */
#include "ui/reports/NQConfigGroups.h"

#include "config/NQDnsConfig.h"
#include "config/NQHttpConfig.h"
#include "config/NQHttpRateConfig.h"
#include "config/NQMediaConfig.h"
#include "config/NQPingConfig.h"
#include "config/NQTraceRouteConfig.h"
#include "core/NQDatabase.h"

namespace {
constexpr int kPing = 3;
constexpr int kHttp = 4;
constexpr int kDns = 5;
constexpr int kHttpRate = 8;
constexpr int kMedia = 10;
constexpr int kTraceRoute = 11;
} // namespace

NQConfigGroups::NQConfigGroups(int taskType)
    : m_taskType(taskType)
{
}

std::unique_ptr<NQConfigTable> NQConfigGroups::newRecord() const
{
    switch (m_taskType) {
    case kPing:
        return std::make_unique<NQPingConfig>();
    case kHttp:
        return std::make_unique<NQHttpConfig>();
    case kDns:
        return std::make_unique<NQDnsConfig>();
    case kHttpRate:
        return std::make_unique<NQHttpRateConfig>();
    case kMedia:
        return std::make_unique<NQMediaConfig>();
    case kTraceRoute:
        return std::make_unique<NQTraceRouteConfig>();
    default:
        return nullptr;
    }
}

// GROUP BY folds rows with the same name into one position: three rows named A and one named B
// make two positions. groupCount must count the same groups, or the list would get rows for which
// recordAt finds nothing.
QString NQConfigGroups::groupClause() const
{
    if (m_taskType == kHttpRate)
        return QStringLiteral("WHERE isSilence=0 AND TransMode = 1 GROUP BY Name");
    return QStringLiteral("WHERE isSilence=0 AND isCustomer=0 GROUP BY Name");
}

std::unique_ptr<NQConfigTable> NQConfigGroups::recordAt(int position) const
{
    std::unique_ptr<NQConfigTable> record = newRecord();
    if (!record || position < 0)
        return nullptr;
    record->moveToPosition(position, groupClause());
    // A load that finds no row leaves the record cleared with `_id` 0.
    if (record->_id() <= 0)
        return nullptr;
    return record;
}

int NQConfigGroups::groupCount() const
{
    std::unique_ptr<NQConfigTable> record = newRecord();
    if (!record)
        return 0;
    if (m_taskType == kHttpRate)
        return record->groupCountWith(QStringLiteral("And TransMode = '1'"));
    return record->groupCount();
}

bool NQConfigGroups::isSelectedItem(int itemId) const
{
    std::unique_ptr<NQConfigTable> record = newRecord();
    if (!record)
        return false;
    // One marked row with this ID is enough, whichever target of the group it is.
    return !record->getArrayWithParm(QStringLiteral(" isSelect = 1 AND ID = ?"), {itemId}).isEmpty();
}

void NQConfigGroups::clearSelection() const
{
    std::unique_ptr<NQConfigTable> record = newRecord();
    if (!record)
        return;
    if (m_taskType == kHttpRate)
        record->removeAllSelectFlagWithParm(QStringLiteral("isSilence=0 AND TransMode = 1"));
    else
        record->removeAllSelectFlag();
}

bool NQConfigGroups::selectGroupAt(int position) const
{
    // Tried before anything is cleared, so a position without a group leaves the present choice as
    // it was.
    if (!recordAt(position))
        return false;
    clearSelection();
    // Loaded afresh after the clearing. The mark has to be committed last, since clearSelection
    // would wipe it again.
    std::unique_ptr<NQConfigTable> record = recordAt(position);
    if (!record)
        return false;
    record->setIsSelect(1);
    record->commit();
    return true;
}
