// Base of the tasks whose screens step the sessions (HTTP page, video): the
// screen shows each result and then calls runNextSession itself. Session
// events differ from the base:
//   start   onTaskInfo, then onTaskSessionStart (same dictionary)
//   finish  onTaskSessionFinish; no next session
//   error   onTaskSessionError, then onTaskError; no next session
// Cancel, info and log as in the base.
#pragma once

#include "engine/NQTaskBaseClass.h"

class NQScreenSteppedTask : public NQTaskBaseClass {
    Q_OBJECT
public:
    explicit NQScreenSteppedTask(QObject* parent = nullptr);

    void onSessionStart(const QVariantMap& info) override;
    void onSessionFinish(const QVariantMap& info) override;
    void onSessionError(const QVariantMap& info) override;
};
