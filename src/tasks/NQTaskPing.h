// Ping task (task type 3): one ping session per target row of Ping_Config.
// A silent customer run (only the diagnosis plan sets this mode) runs the
// one in-memory row that the plan object offers under "pingConfig"; every other
// run loads the rows of one item of the configuration table, per run mode.
#pragma once

#include "engine/NQTaskBaseClass.h"
#include "tasks/NQTaskRowRules.h"

class NQTaskPing : public NQTaskBaseClass {
    Q_OBJECT
public:
    explicit NQTaskPing(QObject* parent = nullptr);

    // The row queries of each run mode.
    static const NQRowRules& rowRules();

    void loadSessionConfig() override;
    // One NQSessionPing per row.
    void initSession() override;
    // A session that could not ping at all (its socket was refused) ends the
    // task: onTaskSessionError, then onTaskError with the session's
    // dictionary; the remaining rows would be refused alike.
    void onSessionError(const QVariantMap& info) override;
};
