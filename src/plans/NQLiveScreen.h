// What a plan runner needs of the live test screen it makes from the
// storyboard for a task-type code: the task record it shows, whether it
// closes itself at the end of its test (one-key plans), and for the speed
// and FTP screens the direction. The runner passes the running task's events
// on to the screen through NQTaskClassDelegate. A live screen is a
// ViewController that also derives from this class.
#pragma once

#include "engine/NQTaskClassDelegate.h"

#include <memory>

class NQTaskManager;

class NQLiveScreen : public NQTaskClassDelegate {
public:
    // The task record the screen shows; the screen keeps it alive.
    virtual void setTaskManager(const std::shared_ptr<NQTaskManager>& record) = 0;
    // True: the screen pops itself at the end of its test instead of
    // showing its finish alert.
    virtual void setIsAutoBack(bool autoBack) = 0;
    // Speed-test screen: true shows the upload rate, false the download rate.
    virtual void setIsUpload(bool) {}
    // FTP screen: 0 both directions, 1 download, 2 upload.
    virtual void setFtpType(int) {}
    // Ends the running test as the tester's stop on the screen does (the
    // task reports its cancel before this returns); nothing when no test
    // runs on the screen.
    virtual void stopRunningTest() {}
};
