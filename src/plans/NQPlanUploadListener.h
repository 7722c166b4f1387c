// The plan runners' listener of the report uploader: after a successful
// upload it marks the delivered rows as sent. The silent runner's listener
// also clears the uploader's busy flag when an upload ends on any path.
// The uploader calls it on its own thread; marking is safe there.
#pragma once

#include "reports/LogUploaderDelegate.h"

#include <memory>

class NQPlanUploadListener : public LogUploaderDelegate {
public:
    explicit NQPlanUploadListener(bool clearsBusyFlag = false)
        : m_clearsBusyFlag(clearsBusyFlag)
    {
    }

    void onLogUploadSuccess() override;
    void onLogUploadFailed() override;
    void onLogUploadTimeout() override;

    // Hands the listener to the shared uploader and starts an upload when
    // unsent rows exist and none is running. True when one started.
    static bool startUpload(const std::shared_ptr<LogUploaderDelegate>& listener);

private:
    bool m_clearsBusyFlag;
};
