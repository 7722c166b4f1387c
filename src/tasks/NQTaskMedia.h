// Video task (task type 10): one video streaming session per target row of
// Media_Config. The video screen steps the sessions (NQScreenSteppedTask).
//
// The video probe is made in one place, makeProbe(). While it makes none, a
// session fails at once: the receiver gets onTaskSessionError and
// onTaskError, as for a stream that cannot be played.
#pragma once

#include "tasks/NQScreenSteppedTask.h"
#include "tasks/NQTaskRowRules.h"

#include <memory>

class NQSessionClass;

class NQTaskMedia : public NQScreenSteppedTask {
    Q_OBJECT
public:
    explicit NQTaskMedia(QObject* parent = nullptr);

    static const NQRowRules& rowRules();
    // The probe of one row; none while the video probe is not built in.
    static std::shared_ptr<NQSessionClass> makeProbe();

    void loadSessionConfig() override;
    void initSession() override;
};
