/*
 * Switches the inherited auto-back flag off once, at construction.
 */
#include "plans/NQMorePlansClass.h"

NQMorePlansClass::NQMorePlansClass(QObject* parent)
    : NQActivePlanClass(parent)
{
    setIsAutoBack(false);
}
