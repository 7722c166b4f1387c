/*
 * Switches the inherited auto-back flag on once, at construction.
 */
#include "plans/NQOneKeyPlanClass.h"

NQOneKeyPlanClass::NQOneKeyPlanClass(QObject* parent)
    : NQActivePlanClass(parent)
{
    setIsAutoBack(true);
}
