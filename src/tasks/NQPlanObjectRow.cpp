#include "tasks/NQPlanObjectRow.h"

#include "engine/NQTaskBaseClass.h"

#include <QDebug>
#include <QVariant>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPlanObjectRow, "plenvix.tasks")

NQConfigRow planObjectRow(const NQTaskBaseClass& task, const char* property)
{
    const QObject* plan = task.planObject();
    if (!plan)
        return {};
    const QVariant value = plan->property(property);
    if (!value.canConvert<NQConfigRow>())
        return {};
    return value.value<NQConfigRow>();
}

void appendCheckedRow(NQTaskBaseClass& task, const NQConfigRow& row, bool isOfTaskClass, const char* property)
{
    if (row && isOfTaskClass)
        task.sessionArray().append(row);
    else
        qCWarning(lcPlanObjectRow).noquote() << "diagnosis task: the plan offers no usable target row under" << property;
    task.setHasSession(!task.sessionArray().isEmpty());
}
