// FTP task (task type 0, both directions): one FTP session per target row of
// Ftp_Config, every row of one item. Each row runs the download probe when
// the integer value of its `TransMode` is 1, else the upload probe. The
// one-direction tasks (types 1 and 2) differ only in how they pick the item.
#pragma once

#include "engine/NQTaskBaseClass.h"
#include "tasks/NQTaskRowRules.h"

class NQTaskFtp : public NQTaskBaseClass {
    Q_OBJECT
public:
    explicit NQTaskFtp(QObject* parent = nullptr);

    // The row queries of each run mode (customer runs as selected runs).
    virtual const NQRowRules& rowRules() const;

    void loadSessionConfig() override;
    void initSession() override;
};
