/*
 * Links the shared uploader to a plan: startUpload() registers the listener and tries to start,
 * and the callbacks later mark the sent rows or release the busy flag.
 */
#include "plans/NQPlanUploadListener.h"

#include "reports/NQSilenceLogUploader.h"

void NQPlanUploadListener::onLogUploadSuccess()
{
    NQSilenceLogUploader& uploader = NQSilenceLogUploader::sharedInstance();
    uploader.setReportUploadFla();
    if (m_clearsBusyFlag)
        uploader.setIsUploading(false);
}

void NQPlanUploadListener::onLogUploadFailed()
{
    if (m_clearsBusyFlag)
        NQSilenceLogUploader::sharedInstance().setIsUploading(false);
}

void NQPlanUploadListener::onLogUploadTimeout()
{
    if (m_clearsBusyFlag)
        NQSilenceLogUploader::sharedInstance().setIsUploading(false);
}

bool NQPlanUploadListener::startUpload(const std::shared_ptr<LogUploaderDelegate>& listener)
{
    NQSilenceLogUploader& uploader = NQSilenceLogUploader::sharedInstance();
    // Registered before start(), so the listener is in place for the first callback; it stays
    // registered even when this returns false.
    uploader.setDelegate(listener);
    if (!uploader.hasUnUploadReport())
        return false;
    // start() refuses while a run is in flight or the busy flag is set.
    return uploader.start();
}
