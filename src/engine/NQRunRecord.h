// The columns and the end-time bookkeeping that the task run's record
// (NQTaskManager, table Task_Manager) and the session's record
// (NQSessionManager, table Session_Manager) share: the run's ids, its task
// type and target row, its start and end times, its status and its upload
// and hide flags. Each record keeps its own table and its own column order
// (createTableFields, appendFields and appendValues stay in the record:
// stored databases and the upload rely on that order); this base reads the
// shared columns back and offers the shared operations on its table.
#pragma once

#include "core/NQDbTableClass.h"

#include <QDateTime>

class NQRunRecord : public NQDbTableClass {
public:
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

    // Sets the end time to now and stores it, when the row is still there:
    // a row deleted meanwhile (a cancelled run) is not stored again. True
    // when the stored row was updated.
    bool storeEndTime();
    // 0 sets startTime, 1 endTime, to now ("yyyy-MM-dd HH:mm:ss"); any other
    // value does nothing. The row is not stored.
    void setTime(int which);

    using NQDbTableClass::moveToPosition;
    // Row n of the listed rows (listedRowsCondition) of the record's own
    // task type.
    void moveToPosition(int n) override;
    // The number of listed rows of a task type.
    int getTaskCount(int taskType);

    // Marks every row of the table as uploaded.
    void setUploadFlag();
    // Deletes the rows started at or after the moment. An invalid moment
    // deletes nothing.
    void deleteAfterDate(const QDateTime& date);

protected:
    NQRunRecord() = default;

    // The condition (" AND ...") that limits the rows moveToPosition and
    // getTaskCount see; none by default.
    virtual QString listedRowsCondition() const { return QString(); }

    // Reads "_id" and the shared columns; a record reads its own after.
    void setValues(const QVariantMap& row) override;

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
};
