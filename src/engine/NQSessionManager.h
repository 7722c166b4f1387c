// The record of one session (table Session_Manager): one row per started
// target row of a task, inserted before the probe starts. Its `_id` is the
// session id that the probe's report row carries. Besides the row it holds
// the session's target row (`config`) and its probe (`sessionClass`); the
// screens read the running target through the task's current record.
#pragma once

#include "engine/NQConfigRow.h"
#include "engine/NQRunRecord.h"

#include <memory>

class NQSessionClass;

class NQSessionManager : public NQRunRecord {
public:
    NQSessionManager();

    // The target row of the session, shared with the task's row list and
    // the probe.
    const NQConfigRow& config() const { return m_config; }
    void setConfig(NQConfigRow v) { m_config = std::move(v); }
    // The probe of the session (made by the task), shared with whoever is
    // starting it.
    const std::shared_ptr<NQSessionClass>& sessionClass() const { return m_sessionClass; }
    void setSessionClass(std::shared_ptr<NQSessionClass> v) { m_sessionClass = std::move(v); }

    // Stamps the start time and starts the probe with the target row.
    // Does nothing without a probe.
    void taskRun();
    // Asks the probe to stop. Does nothing without a probe.
    void taskStop();

protected:
    void createTableFields(QString& sql) const override;
    void appendFields(QStringList& fields) const override;
    void appendValues(SqlValues& values) const override;

private:
    NQConfigRow m_config;
    std::shared_ptr<NQSessionClass> m_sessionClass;
};
