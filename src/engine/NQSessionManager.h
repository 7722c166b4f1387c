// The record of one session (table Session_Manager): one row per started
// target row of a task, inserted before the probe starts. Its `_id` is the
// session id that the probe's report row carries. Besides the row it holds
// the session's target row (`config`) and its probe (`sessionClass`); the
// screens read the running target through the task's current record.
#pragma once

#include "core/NQDbTableClass.h"
#include "engine/NQConfigRow.h"

#include <QDateTime>
#include <memory>

class NQSessionClass;

class NQSessionManager : public NQDbTableClass {
public:
    NQSessionManager();

    int wsno() const { return m_wsno; }
    void setWsno(int v) { m_wsno = v; }
    int planId() const { return m_planId; }
    void setPlanId(int v) { m_planId = v; }
    int reportId() const { return m_reportId; }
    void setReportId(int v) { m_reportId = v; }
    int taskType() const { return m_taskType; }
    void setTaskType(int v) { m_taskType = v; }
    int configId() const { return m_configId; }
    void setConfigId(int v) { m_configId = v; }
    QString startTime() const { return m_startTime; }
    void setStartTime(const QString& v) { m_startTime = v; }
    QString endTime() const { return m_endTime; }
    void setEndTime(const QString& v) { m_endTime = v; }
    QString desc() const { return m_desc; }
    void setDesc(const QString& v) { m_desc = v; }
    int status() const { return m_status; }
    void setStatus(int v) { m_status = v; }
    int upload() const { return m_upload; }
    void setUpload(int v) { m_upload = v; }
    int hide() const { return m_hide; }
    void setHide(int v) { m_hide = v; }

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

    // Sets the end time to now and stores it, when the row is still there:
    // a row deleted meanwhile (a cancelled run) is not stored again. True
    // when the stored row was updated.
    bool storeEndTime();
    // 0 sets startTime, 1 endTime, to now ("yyyy-MM-dd HH:mm:ss"); any other
    // value does nothing.
    void setTime(int which);

    using NQDbTableClass::moveToPosition;
    // Row n of the sessions of the record's own task type.
    void moveToPosition(int n) override;
    // The number of sessions of a task type.
    int getTaskCount(int taskType);
    // Marks every session as uploaded.
    void setUploadFlag();
    // Deletes the sessions started at or after the moment (those of a
    // cancelled plan). An invalid moment deletes nothing.
    void deleteAfterDate(const QDateTime& date);

protected:
    void createTableFields(QString& sql) const override;
    void appendFields(QStringList& fields) const override;
    void appendValues(SqlValues& values) const override;
    void setValues(const QVariantMap& row) override;

private:
    int m_wsno = -1;
    int m_planId = -1;
    int m_reportId = -1;
    int m_taskType = -1;
    int m_configId = -1;
    QString m_startTime = QStringLiteral("");
    QString m_endTime = QStringLiteral("");
    QString m_desc = QStringLiteral("");
    int m_status = 0;
    int m_upload = 0;
    int m_hide = 0;

    NQConfigRow m_config;
    std::shared_ptr<NQSessionClass> m_sessionClass;
};
