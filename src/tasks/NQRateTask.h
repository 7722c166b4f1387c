// Base of the HTTP rate tasks (download rate, upload rate, and the combined
// one). They run one rate session per target row of HttpRate_Config, every
// row of one item, but do not start the first session themselves: runTask
// stamps the start, sends onTaskStart and puts the cursor at the first row;
// the speed-test screen starts the first session with runNextSession after
// its pre-test ping. Later sessions follow as in the base.
//
// A stop (cancelTask) after runTask and before the first session has
// started makes the task cancelled at once: it sends onTaskCancel (empty
// dictionary), and the screen's later runNextSession starts nothing, so a
// stopped run writes no result rows.
//
// A row runs the download-rate probe when its `TransMode` text is "1",
// else the upload-rate probe (the upload task always runs the upload probe).
#pragma once

#include "engine/NQTaskBaseClass.h"
#include "tasks/NQTaskRowRules.h"

class NQRateTask : public NQTaskBaseClass {
    Q_OBJECT
public:
    explicit NQRateTask(QObject* parent = nullptr);

    virtual const NQRowRules& rowRules() const = 0;

    void loadSessionConfig() override;
    void initSession() override;
    void runTask() override;
    void cancelTask() override;

protected:
    // Whether the row runs the download-rate probe.
    virtual bool runsDownload(const QString& transMode) const;

private:
    bool m_started = false;
};
