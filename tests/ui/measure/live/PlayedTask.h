// A task that runs no probe, for the live screen tests: each test plays the
// task's events by hand and counts the screen's cancels. Header-only.
#pragma once

#include "engine/NQTaskBaseClass.h"

#include <QVariantMap>

namespace plenvix::test {

class PlayedTask : public NQTaskBaseClass {
    Q_OBJECT
public:
    int cancelCalls = 0;
    void cancelTask() override
    {
        ++cancelCalls;
        sendTaskCancel();
    }
    void start() { sendTaskStart(); }
    void info(const QVariantMap& map) { sendTaskInfo(map); }
    void log(const QVariantMap& map) { sendTaskLog(map); }
    void sessionFinish(const QVariantMap& map) { sendTaskSessionFinish(map); }
    void finish() { sendTaskFinish(); }
};

} // namespace plenvix::test
