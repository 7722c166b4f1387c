#include "engine/NQStoppedRun.h"

#include "engine/NQSessionManager.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"

namespace NQStoppedRun {

void close(NQTaskManager& run)
{
    if (run._id() <= 0)
        return;
    const std::shared_ptr<NQTaskBaseClass> task = run.taskClass();
    NQSessionManager* session = task ? task->sessionManager() : nullptr;
    if (!run.hasResults()) {
        if (session && session->_id() > 0)
            session->remove();
        run.remove();
        return;
    }
    if (session && session->_id() > 0 && session->endTime().isEmpty())
        session->storeEndTime();
    if (run.endTime().isEmpty())
        run.storeEndTime();
}

} // namespace NQStoppedRun
