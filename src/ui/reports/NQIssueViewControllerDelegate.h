// The listener of the complaint form: the screen that opened the form sets
// itself as the form's "delegate" (a QObject property of the form); the
// form may ask it to upload the stored reports after a complaint.
#pragma once

class NQIssueViewControllerDelegate {
public:
    virtual ~NQIssueViewControllerDelegate() = default;
    virtual void NQIssueViewControllerUpload() {}
};
