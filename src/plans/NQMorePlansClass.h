// The multi-test plan runner: the on-demand runner whose test screens stay
// until the tester leaves them.
#pragma once

#include "plans/NQActivePlanClass.h"

class NQMorePlansClass : public NQActivePlanClass {
    Q_OBJECT
public:
    explicit NQMorePlansClass(QObject* parent = nullptr);
};
