// Shared pieces of the ping session tests: target rows, the session event
// log with readers of a ping's finish, and starting a session as its task would.
#pragma once

#include "CountingSnapshots.h"
#include "FreshDatabase.h"
#include "SessionEventLog.h"

#include "config/NQPingConfig.h"
#include "probes/ping/NQSessionPing.h"
#include "reports/NQReportPing.h"

#include <functional>
#include <memory>
#include <optional>

namespace pingtest {

inline std::shared_ptr<NQPingConfig> pingRow(const QString& desName, const QString& dest, const QString& loop,
                                             const QString& packageSize, int id = 5, int wsno = -1)
{
    auto row = std::make_shared<NQPingConfig>();
    row->setDesName(desName);
    row->setDest(dest);
    row->setLoop(loop);
    row->setPackageSize(packageSize);
    row->setID(id);
    row->setWsno(wsno);
    return row;
}

// The session events, with readers of what a ping session's finish carries.
struct SessionEvents : plenvix::test::SessionEventLog {
    std::shared_ptr<NQReportPing> report() const
    {
        const auto f = infos("finish");
        return f.isEmpty() ? nullptr : f.first().value("report").value<std::shared_ptr<NQReportPing>>();
    }
    QStringList resultArray() const
    {
        const auto f = infos("finish");
        return f.isEmpty() ? QStringList() : f.first().value("resultArray").toStringList();
    }
};

// Starts a ping session the way a task does: ids, row, receiver, start.
inline std::shared_ptr<NQSessionPing> startPing(const std::shared_ptr<NQPingConfig>& row, SessionEvents& receiver)
{
    auto session = NQSessionClass::create<NQSessionPing>();
    session->setTaskId(7);
    session->setSessionId(9);
    session->setIsSilence(1);
    session->setSessionConfig(row);
    session->setSessionDelegate(&receiver);
    session->runSession(row);
    return session;
}

using plenvix::test::CountingSnapshots;

} // namespace pingtest
