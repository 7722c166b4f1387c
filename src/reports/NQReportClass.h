// Base of every stored result: one object is one row of one result table.
// It adds the fourteen common columns (the ids that tie a result to its
// task, session, plan, tested target and signal snapshots, the upload flag,
// the test time and the device identity) and everything that the upload
// record lines share: the field rule (a TAB after every field, CR LF at the
// end), the nil, hex, time and rate rules, and the nine blocks of fields
// that several lines carry. Subclasses set their table name, append their
// own columns after the common ones and build their line in toReportStr().
#pragma once

#include "core/NQDbTableClass.h"
#include "reports/NQColumnIndex.h"
#include "reports/NQSnapshotReader.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

class NQReportClass : public NQDbTableClass {
public:
    NQReportClass();

    // The upload record line of the row; "" for the base.
    virtual QString toReportStr() const;

    // Loads the record from one row of a page by column position, exactly
    // as setValues() loads it from that row's map; false when the record has
    // no such loader (the caller then loads the map).
    virtual bool loadColumns(const NQColumnIndex& index, const QVariantList& values);

    // Every row of the table becomes sent.
    void setUploadFlag();
    // Loads the n-th pending row (upload=0) in table order.
    void moveToUploadPosition(int n);
    // Loads the n-th pending row of an indoor plan.
    void moveToSSUploadPosition(int n, const QString& planId);
    void deleteByTaskId(int taskId);
    // Removes the rows whose recTime is at or after the date.
    void deleteAfterDate(const QDateTime& date);
    int reportCount(int taskId);
    void moveToTaskIdPosition(int taskId, int n);
    void moveToEnd();
    // The snapshot taken when the session started (beginSignalId).
    NQSnapshotReader getSignalData() const;
    // PROV, CITY and STREET of that snapshot, joined; a missing part (or
    // one stored as "(null)") adds nothing.
    QString getReportPosition() const;

    int wsno() const { return m_wsno; }
    void setWsno(int v) { m_wsno = v; }
    int planId() const { return m_planId; }
    void setPlanId(int v) { m_planId = v; }
    int taskId() const { return m_taskId; }
    void setTaskId(int v) { m_taskId = v; }
    int taskTypeId() const { return m_taskTypeId; }
    void setTaskTypeId(int v) { m_taskTypeId = v; }
    int sessionId() const { return m_sessionId; }
    void setSessionId(int v) { m_sessionId = v; }
    int upload() const { return m_upload; }
    void setUpload(int v) { m_upload = v; }
    int isSilence() const { return m_isSilence; }
    void setIsSilence(int v) { m_isSilence = v; }
    int beginSignalId() const { return m_beginSignalId; }
    void setBeginSignalId(int v) { m_beginSignalId = v; }
    int endSignalId() const { return m_endSignalId; }
    void setEndSignalId(int v) { m_endSignalId = v; }
    const QString& recTime() const { return m_recTime; }
    void setRecTime(const QString& v) { m_recTime = v; }
    const QString& imei() const { return m_imei; }
    void setImei(const QString& v) { m_imei = v; }
    const QString& imsi() const { return m_imsi; }
    void setImsi(const QString& v) { m_imsi = v; }
    const QString& wirelessId() const { return m_wirelessId; }
    void setWirelessId(const QString& v) { m_wirelessId = v; }
    const QString& netType() const { return m_netType; }
    void setNetType(const QString& v) { m_netType = v; }

    // ---- record-line rules, shared by every result line ----

    // A line begins with its tag. It is built by many appends: it starts
    // with room for a whole line (not grown again and again), and endLine()
    // gives back the room it did not use.
    static QString beginLine(const QString& tag)
    {
        QString line;
        line.reserve(LineReserve);
        line += tag;
        line += QLatin1Char('\t');
        return line;
    }
    static constexpr qsizetype LineReserve = 1024;
    // The field rule: the value as "%@" and one TAB (missing: "(null)");
    // a TAB, CR or LF inside the value is left out.
    static void appendElement(QString& line, const QVariant& value);
    static void appendElement(QString& line, const QString& text);
    // CR LF after the last TAB.
    static void endLine(QString& line)
    {
        line += QStringLiteral("\r\n");
        line.squeeze();
    }
    // The hex rule: UTF-8 bytes as lowercase hex; a missing text gives "".
    static QString hex(const QString& text);
    // The time rule: "yyyy-MM-dd HH:mm:ss" to "yyyyMMddHHmmssSSS"; a time
    // that does not parse is a missing value.
    static QString reportTime(const QString& recordTime);
    // The rate rule: the leading integer of the stored text divided by 8,
    // truncated toward zero.
    static QString rate(const QString& storedBitsPerSecond);

    // ---- the nine blocks ----
    void appendRecTimeImeiImsi(QString& line) const; // 3 fields
    void appendSilenceSignal(QString& line) const;   // 29 fields, begin snapshot
    void appendSilenceNetIP(QString& line) const;    // 4 fields, begin snapshot
    void appendGps(QString& line) const;             // 4 fields, end snapshot
    void appendRx6(QString& line) const;             // 8 fields, end snapshot
    void appendSSIndoor(QString& line) const;        // 21 fields, begin snapshot
    void appendWsnoImei(QString& line) const;        // 4 fields
    void appendSidNidBidRx(QString& line) const;     // 8 fields, begin then end
    void appendNcode(QString& line) const;           // 16 fields, begin then end

    // The indoor radio block read from any snapshot (the complaint line
    // reads it from its end snapshot).
    static void appendIndoorRadio(QString& line, const NQSnapshotReader& s);
    // The position block read from any snapshot.
    static void appendPosition(QString& line, const NQSnapshotReader& s);

protected:
    void createTableFields(QString& sql) const override;
    void appendFields(QStringList& fields) const override;
    void appendValues(SqlValues& values) const override;
    void setValues(const QVariantMap& row) override;
    // The common columns of a page's row, as setValues() reads them.
    void loadCommonColumns(const NQColumnIndex& index, const QVariantList& values);

private:
    int m_wsno = -1;
    int m_planId = -1;
    int m_taskId = -1;
    int m_taskTypeId = -1;
    int m_sessionId = -1;
    int m_upload = 0;
    int m_isSilence = 0;
    int m_beginSignalId = -1;
    int m_endSignalId = -1;
    QString m_recTime = QStringLiteral("");
    QString m_imei;
    QString m_imsi;
    QString m_wirelessId = QStringLiteral("");
    QString m_netType;
};
