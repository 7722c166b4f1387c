// DNS task (task type 5): one DNS lookup session per target row of Dns_Config.
// A silent customer run (only the diagnosis plan sets this mode) runs the
// one in-memory row that the plan object offers under "dnsConfig"; every other
// run loads the rows of one item of the configuration table, per run mode.
#pragma once

#include "engine/NQTaskBaseClass.h"
#include "tasks/NQTaskRowRules.h"

class NQTaskDNS : public NQTaskBaseClass {
    Q_OBJECT
public:
    explicit NQTaskDNS(QObject* parent = nullptr);

    // The row queries of each run mode.
    static const NQRowRules& rowRules();

    void loadSessionConfig() override;
    // One NQSessionDns per row.
    void initSession() override;
};
