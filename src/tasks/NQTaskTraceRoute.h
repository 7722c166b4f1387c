// Traceroute task (task type 11): one traceroute session per target row of TraceRoute_Config.
// A silent customer run (only the diagnosis plan sets this mode) runs the
// one in-memory row that the plan object offers under "tracerouteConfig"; every other
// run loads the rows of one item of the configuration table, per run mode.
#pragma once

#include "engine/NQTaskBaseClass.h"
#include "tasks/NQTaskRowRules.h"

class NQTaskTraceRoute : public NQTaskBaseClass {
    Q_OBJECT
public:
    explicit NQTaskTraceRoute(QObject* parent = nullptr);

    // The row queries of each run mode.
    static const NQRowRules& rowRules();

    void loadSessionConfig() override;
    // One NQSessionTraceRoute per row.
    void initSession() override;
};
