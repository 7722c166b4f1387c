#include "tasks/NQTaskHttpRate.h"

#include "tasks/NQTaskRules.h"

NQTaskHttpRate::NQTaskHttpRate(QObject* parent)
    : NQRateTask(parent)
{
}

const NQRowRules& NQTaskHttpRate::rowRules() const
{
    return NQTaskRules::httpRate();
}
