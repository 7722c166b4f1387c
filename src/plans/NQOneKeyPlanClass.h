// The one-key plan runner: the on-demand runner whose test screens close
// themselves at the end of their test, so the plan runs through its codes
// without the tester leaving each screen.
#pragma once

#include "plans/NQActivePlanClass.h"

class NQOneKeyPlanClass : public NQActivePlanClass {
    Q_OBJECT
public:
    explicit NQOneKeyPlanClass(QObject* parent = nullptr);
};
