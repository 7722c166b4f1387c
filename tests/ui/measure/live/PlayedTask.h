// A task that runs no probe, for the live screen tests: each test plays the
// task's events by hand and counts the screen's cancels. Header-only.
#pragma once

#include "engine/NQTaskBaseClass.h"

#include <QCoreApplication>
#include <QEvent>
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
    // The task's end; a live screen shows it once the end's turn of the
    // event loop is over (its rows read then), which this delivers.
    void finish()
    {
        sendTaskFinish();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
};

} // namespace plenvix::test
