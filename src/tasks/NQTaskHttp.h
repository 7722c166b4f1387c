// HTTP page task (task type 4): one page-load session per target row of
// Http_Config. The page screen steps the sessions (NQScreenSteppedTask).
#pragma once

#include "tasks/NQScreenSteppedTask.h"
#include "tasks/NQTaskRowRules.h"

class NQTaskHttp : public NQScreenSteppedTask {
    Q_OBJECT
public:
    explicit NQTaskHttp(QObject* parent = nullptr);

    static const NQRowRules& rowRules();

    void loadSessionConfig() override;
    // One NQSessionHttpCurl per row.
    void initSession() override;
};
