// HTTP download-rate task (task type 8): the rate tasks' behaviour (NQRateTask);
// the item is a selected download item; a row of another direction in the
// item runs the upload probe.
#pragma once

#include "tasks/NQRateTask.h"

class NQTaskHttpRate : public NQRateTask {
    Q_OBJECT
public:
    explicit NQTaskHttpRate(QObject* parent = nullptr);

    const NQRowRules& rowRules() const override;
};
