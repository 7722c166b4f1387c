// Speed-test task (task type 7): one speed-test session per distinct target
// name of Speed_Test_Config (rows of the test script's items, not
// user-added, not silent). A silent run has no rows. It never sets
// hasSession, so plan runners skip it.
#pragma once

#include "engine/NQTaskBaseClass.h"

class NQTaskSpeedTest : public NQTaskBaseClass {
    Q_OBJECT
public:
    explicit NQTaskSpeedTest(QObject* parent = nullptr);

    void loadSessionConfig() override;
    // One NQSessionSpeedTest per row.
    void initSession() override;
};
