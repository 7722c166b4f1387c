// One HTTP page load: target, server address, state, the timing breakdown
// (total, first byte, name lookup, connect, send, receive), size, rate and
// the air-interface delay. Its upload line (SILENCE_HTTP4) is composed by
// the writer classes of SilenceHttpLines.h.
#pragma once

#include "reports/NQReportClass.h"
#include "reports/NQTextColumns.h"

class NQReportHttp : public NQReportClass {
public:
    NQReportHttp();
    QString toReportStr() const override;
    void setValues(const QVariantMap& row) override;
    bool loadColumns(const NQColumnIndex& index, const QVariantList& values) override;

protected:
    void createTableFields(QString& sql) const override;
    void appendFields(QStringList& fields) const override;
    void appendValues(SqlValues& values) const override;

    static const NQTextColumn<NQReportHttp> kColumns[];
    NQ_TEXT_FIELD(DESNAME)
    NQ_TEXT_FIELD(DESURL)
    NQ_TEXT_FIELD(DESIP)
    NQ_TEXT_FIELD(STATE)
    NQ_TEXT_FIELD(PAGEDELAY)
    NQ_TEXT_FIELD(PACKETDELAY)
    NQ_TEXT_FIELD(PAGESIZE)
    NQ_TEXT_FIELD(RATE)
    NQ_TEXT_FIELD(DNSDELAY)
    NQ_TEXT_FIELD(CONNDELAY)
    NQ_TEXT_FIELD(SENDDELAY)
    NQ_TEXT_FIELD(RECVDELAY)
    NQ_TEXT_FIELD(WEBVIEWDELAY)
    NQ_TEXT_FIELD(AIRDELAY)
};
