#include "reports/NQReportClass.h"

#include "config/NQCitySIDLookup.h"
#include "core/Conversions.h"
#include "core/DateTimeUtils.h"
#include "core/DeviceInfo.h"
#include "core/NQUtils.h"
#include "reports/NQHeaderLine.h"
#include "reports/NQRadioPort.h"

using K = NQSignalKeyRules;

namespace {
const QString kNull = QStringLiteral("(null)");

// The text of a snapshot field with "(null)" and absence read as "".
QString plain(const QString& v)
{
    return (v.isNull() || v == kNull) ? QStringLiteral("") : v;
}

// The blocks that are read from snapshots alone, for the snapshot cache.
enum class Block { SilenceSignal = 1, SilenceNetIP, Gps, Rx6, SSIndoor, SidNidBidRx, Ncode };

// A reader for a block: it counts as stable (its text may be kept) when
// the snapshot was read, or when the id names no snapshot at all.
bool stable(const NQSnapshotReader& s, int id)
{
    return id < 1 || s.isLoaded();
}

// Appends a block read from snapshots: the text kept by the snapshot cache
// when the same block of the same snapshots was built before with the same
// facts, else built now by build(line, facts), which tells whether the text
// may be kept.
template <class Build>
void appendSnapshotBlock(QString& line, Block kind, int first, int second, int extra, Build build)
{
    const NQRadioFacts facts = NQRadioPort::current()->facts();
    const NQSnapshotReader::Cache::BlockKey key{int(kind), first, second, extra};
    if (NQSnapshotReader::Cache::appendBlock(line, key, facts))
        return;
    const qsizetype start = line.size();
    if (build(line, facts))
        NQSnapshotReader::Cache::keepBlock(key, facts, QStringView(line).mid(start));
}
}

NQReportClass::NQReportClass()
    : m_imei(DeviceInfo::getImei())
    , m_imsi(DeviceInfo::getImsi())
{
    const std::shared_ptr<NQRadioPort> port = NQRadioPort::current();
    if (K::format(port->liveValue(K::NetworkMode)) == QLatin1String("6"))
        m_netType = QStringLiteral("WIFI");
    else
        m_netType = K::format(port->liveValue(K::Generation));
}

QString NQReportClass::toReportStr() const
{
    return QStringLiteral("");
}

void NQReportClass::createTableFields(QString& sql) const
{
    NQDbTableClass::createTableFields(sql);
    sql += QStringLiteral("wsno int,planId int,taskId int,taskTypeId int,sessionId int,upload int,isSilence int,"
                          "beginSignalId int,endSignalId int,recTime text,imei text,imsi text,wirelessId text,netType text");
}

void NQReportClass::appendFields(QStringList& fields) const
{
    fields << QStringLiteral("wsno") << QStringLiteral("planId") << QStringLiteral("taskId")
           << QStringLiteral("taskTypeId") << QStringLiteral("sessionId") << QStringLiteral("upload")
           << QStringLiteral("isSilence") << QStringLiteral("beginSignalId") << QStringLiteral("endSignalId")
           << QStringLiteral("recTime") << QStringLiteral("imei") << QStringLiteral("imsi")
           << QStringLiteral("wirelessId") << QStringLiteral("netType");
}

void NQReportClass::appendValues(SqlValues& values) const
{
    values << m_wsno << m_planId << m_taskId << m_taskTypeId << m_sessionId << m_upload << m_isSilence
           << m_beginSignalId << m_endSignalId << m_recTime << m_imei << m_imsi << m_wirelessId << m_netType;
}

void NQReportClass::setValues(const QVariantMap& row)
{
    NQDbTableClass::setValues(row);
    m_wsno = intOf(row, QStringLiteral("wsno"));
    m_planId = intOf(row, QStringLiteral("planId"));
    m_taskId = intOf(row, QStringLiteral("taskId"));
    m_taskTypeId = intOf(row, QStringLiteral("taskTypeId"));
    m_sessionId = intOf(row, QStringLiteral("sessionId"));
    m_upload = intOf(row, QStringLiteral("upload"));
    m_isSilence = intOf(row, QStringLiteral("isSilence"));
    m_beginSignalId = intOf(row, QStringLiteral("beginSignalId"));
    m_endSignalId = intOf(row, QStringLiteral("endSignalId"));
    m_recTime = textOf(row, QStringLiteral("recTime"));
    m_imei = textOf(row, QStringLiteral("imei"));
    m_imsi = textOf(row, QStringLiteral("imsi"));
    m_wirelessId = textOf(row, QStringLiteral("wirelessId"));
    m_netType = textOf(row, QStringLiteral("netType"));
}

bool NQReportClass::loadColumns(const NQColumnIndex&, const QVariantList&)
{
    return false;
}

void NQReportClass::loadCommonColumns(const NQColumnIndex& index, const QVariantList& values)
{
    static const char* const kCommon[] = {"_id",       "wsno",          "planId",      "taskId",  "taskTypeId",
                                          "sessionId", "upload",        "isSilence",   "beginSignalId",
                                          "endSignalId", "recTime",     "imei",        "imsi",    "wirelessId",
                                          "netType"};
    const std::vector<qsizetype>& at = index.positions(kCommon, [] {
        QStringList names;
        for (const char* c : kCommon)
            names << QString::fromLatin1(c);
        return names;
    });
    auto v = [&](int k) -> const QVariant& { return NQColumnIndex::value(values, at[size_t(k)]); };
    set_id(intValue(v(0)));
    m_wsno = intValue(v(1));
    m_planId = intValue(v(2));
    m_taskId = intValue(v(3));
    m_taskTypeId = intValue(v(4));
    m_sessionId = intValue(v(5));
    m_upload = intValue(v(6));
    m_isSilence = intValue(v(7));
    m_beginSignalId = intValue(v(8));
    m_endSignalId = intValue(v(9));
    m_recTime = textValue(v(10));
    m_imei = textValue(v(11));
    m_imsi = textValue(v(12));
    m_wirelessId = textValue(v(13));
    m_netType = textValue(v(14));
}

void NQReportClass::setUploadFlag()
{
    db().execSql(QStringLiteral("update %1 set upload=1").arg(tableName));
}

void NQReportClass::moveToUploadPosition(int n)
{
    loadRow(QStringLiteral("select * from %1  where upload=0").arg(tableName), n);
}

void NQReportClass::moveToSSUploadPosition(int n, const QString& planId)
{
    loadRow(QStringLiteral("select * from %1  where upload=0 AND planID = ?").arg(tableName), n, {planId});
}

void NQReportClass::deleteByTaskId(int taskId)
{
    db().execSql(QStringLiteral("delete from %1 where taskId = ?").arg(tableName), {taskId});
}

void NQReportClass::deleteAfterDate(const QDateTime& date)
{
    db().execSql(QStringLiteral("delete from %1 where recTime >= ?").arg(tableName),
                 {DateTimeUtils::getTimeFormat(date)});
}

int NQReportClass::reportCount(int taskId)
{
    return db().rowCount(QStringLiteral("select count(*) from %1 where taskId = ?").arg(tableName), {taskId});
}

void NQReportClass::moveToTaskIdPosition(int taskId, int n)
{
    loadRow(QStringLiteral("select * from %1  where taskId = ?").arg(tableName), n, {taskId});
}

void NQReportClass::moveToEnd()
{
    const QList<QVariantMap> rows = db().queryArray(QStringLiteral("select * from %1 ").arg(tableName));
    setValues(rows.isEmpty() ? QVariantMap() : rows.last());
}

NQSnapshotReader NQReportClass::getSignalData() const
{
    return NQSnapshotReader(m_beginSignalId);
}

QString NQReportClass::getReportPosition() const
{
    // Absent parts, and those stored as "(null)" (a street before any
    // reverse geocoding), are left out.
    const NQSnapshotReader s = getSignalData();
    auto part = [&](const char* c) { return plain(s.text(QString::fromLatin1(c))); };
    return part("PROV") + part("CITY") + part("STREET");
}

// ---- line rules ----

void NQReportClass::appendElement(QString& line, const QVariant& value)
{
    if (value.typeId() == QMetaType::QString) {
        appendElement(line, *static_cast<const QString*>(value.constData()));
        return;
    }
    line += NQHeaderLine::field(value);
    line += QLatin1Char('\t');
}

void NQReportClass::appendElement(QString& line, const QString& text)
{
    // A text as NQHeaderLine::field() prints it, without the copies.
    if (text.isNull()) {
        line += QStringLiteral("(null)");
    } else {
        const char16_t* const data = reinterpret_cast<const char16_t*>(text.constData());
        const qsizetype size = text.size();
        qsizetype copied = 0;
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t c = data[i];
            if (c <= u'\r' && (c == u'\t' || c == u'\r' || c == u'\n')) {
                line += QStringView(text).sliced(copied, i - copied);
                copied = i + 1;
            }
        }
        line += QStringView(text).sliced(copied);
    }
    line += QLatin1Char('\t');
}

QString NQReportClass::hex(const QString& text)
{
    // The lines of an upload repeat their texts (targets, places) row after
    // row: the last text of this thread is converted once.
    thread_local QString lastText;
    thread_local QString lastHex;
    if (text.isNull() || text.isEmpty())
        return QStringLiteral("");
    if (text.size() != lastText.size() || text != lastText) {
        lastHex = NQUtils::getHexString(text);
        lastText = text;
    }
    return lastHex;
}

QString NQReportClass::reportTime(const QString& recordTime)
{
    return DateTimeUtils::getReportTimeFormat(recordTime);
}

QString NQReportClass::rate(const QString& stored)
{
    return QString::number(Conversions::leadingInt(stored) / 8);
}

// ---- blocks ----

void NQReportClass::appendRecTimeImeiImsi(QString& line) const
{
    appendElement(line, reportTime(m_recTime));
    appendElement(line, m_imei);
    appendElement(line, m_imsi);
}

void NQReportClass::appendSilenceSignal(QString& line) const
{
    appendSnapshotBlock(line, Block::SilenceSignal, m_beginSignalId, 0, m_isSilence,
                        [this](QString& out, const NQRadioFacts& facts) {
        const NQSnapshotReader b(m_beginSignalId, facts);
        const QString empty = QStringLiteral("");
        appendElement(out, b.key(K::NetworkMode));
        appendElement(out, b.key(K::MCC));
        appendElement(out, b.key(K::MNC));
        appendElement(out, b.text(QStringLiteral("SSID")));
        appendElement(out, b.text(QStringLiteral("BSSID")));
        // SID: on the CDMA operator's networks a missing or one-character SID is
        // taken from the city table.
        const QVariant sid = b.key(K::SID);
        QString sidText = K::format(sid);
        const int mnc = b.keyInt(K::MNC);
        if ((mnc == 3 || mnc == 11) && (!sid.isValid() || sidText.size() < 2))
            sidText = NQCitySIDLookup::getSIDProv(b.text(QStringLiteral("PROV")), b.text(QStringLiteral("CITY")));
        appendElement(out, sidText);
        appendElement(out, b.key(K::NID));
        appendElement(out, b.key(K::BaseStationId));
        appendElement(out, b.key(K::LAC));
        appendElement(out, b.key(K::CellId));
        appendElement(out, b.key(K::TAC));
        appendElement(out, b.key(K::LteEnodeBId));
        appendElement(out, b.key(K::CellId));
        appendElement(out, b.key(K::PID));
        appendElement(out, b.key(K::SignalLevel));
        appendElement(out, b.key(K::SNR));
        appendElement(out, b.key(K::RSRQ));
        appendElement(out, b.isEVDO() ? b.key(K::Ecio) : QVariant(empty));
        appendElement(out, b.isEVDO() ? b.key(K::SNR) : QVariant(empty));
        appendElement(out, m_isSilence == 1 ? QStringLiteral("1") : QStringLiteral("2"));
        appendElement(out, hex(plain(b.text(QStringLiteral("PROV")))));
        appendElement(out, hex(plain(b.text(QStringLiteral("CITY")))));
        appendElement(out, hex(plain(b.text(QStringLiteral("STREET")))));
        appendElement(out, b.text(QStringLiteral("longitude")));
        appendElement(out, b.text(QStringLiteral("latitude")));
        appendElement(out, QStringLiteral("1"));
        for (const char* c : {"UMEM", "UCPU", "UPOWER"}) {
            QString v = b.text(QString::fromLatin1(c));
            if (v.isNull())
                v = empty;
            appendElement(out, v.remove(QLatin1Char('%')));
        }
        return stable(b, m_beginSignalId);
    });
}

void NQReportClass::appendSilenceNetIP(QString& line) const
{
    appendSnapshotBlock(line, Block::SilenceNetIP, m_beginSignalId, 0, m_wsno,
                        [this](QString& out, const NQRadioFacts& facts) {
        const NQSnapshotReader b(m_beginSignalId, facts);
        appendElement(out, QString::number(m_wsno));
        for (const char* c : {"INNERIP", "OUTERIP"}) {
            QString v = b.text(QString::fromLatin1(c));
            if (v.isNull())
                v = QStringLiteral("");
            appendElement(out, v.remove(QLatin1Char(' ')));
        }
        appendElement(out, b.text(QStringLiteral("WIFICHANNEL")));
        return stable(b, m_beginSignalId);
    });
}

void NQReportClass::appendPosition(QString& line, const NQSnapshotReader& s)
{
    appendElement(line, s.text(QStringLiteral("longitude")));
    appendElement(line, s.text(QStringLiteral("latitude")));
    appendElement(line, reportTime(s.text(QStringLiteral("timeStamp"))));
    appendElement(line, QStringLiteral("1"));
}

void NQReportClass::appendGps(QString& line) const
{
    appendSnapshotBlock(line, Block::Gps, m_endSignalId, 0, 0, [this](QString& out, const NQRadioFacts& facts) {
        const NQSnapshotReader e(m_endSignalId, facts);
        appendPosition(out, e);
        return stable(e, m_endSignalId);
    });
}

void NQReportClass::appendRx6(QString& line) const
{
    appendSnapshotBlock(line, Block::Rx6, m_endSignalId, 0, 0, [this](QString& out, const NQRadioFacts& facts) {
        const NQSnapshotReader e(m_endSignalId, facts);
        const QString empty = QStringLiteral("");
        if (e.keyInt(K::NetworkMode) == 8) {
            appendElement(out, e.key(K::TAC));
            appendElement(out, e.key(K::LteEnodeBId));
            appendElement(out, e.key(K::CellId));
            appendElement(out, e.key(K::PID));
            appendElement(out, e.key(K::RSRP));
        } else {
            for (int i = 0; i < 5; ++i)
                appendElement(out, empty);
        }
        for (int i = 0; i < 3; ++i)
            appendElement(out, empty);
        return stable(e, m_endSignalId);
    });
}

void NQReportClass::appendIndoorRadio(QString& line, const NQSnapshotReader& s)
{
    const QString empty = QStringLiteral("");
    const QString gen = K::format(s.key(K::Generation));
    appendElement(line, s.key(K::NetworkMode));
    appendElement(line, s.key(K::MCC));
    appendElement(line, s.key(K::MNC));
    appendElement(line, s.key(K::SID));
    appendElement(line, s.key(K::NID));
    appendElement(line, s.key(K::BaseStationId));
    appendElement(line, s.key(K::LAC));
    appendElement(line, s.key(K::CellId));
    appendElement(line, gen == QLatin1String("2G") ? s.key(K::RSCP) : QVariant(empty));
    appendElement(line, gen == QLatin1String("3G") ? s.key(K::RSCP) : QVariant(empty));
    appendElement(line, s.key(K::RSSI));
    appendElement(line, s.isEVDO() ? QVariant(empty) : s.key(K::Ecio));
    appendElement(line, s.key(K::SNR));
    appendElement(line, s.key(K::TAC));
    appendElement(line, s.key(K::LteEnodeBId));
    appendElement(line, s.key(K::CellId));
    appendElement(line, s.key(K::PID));
    appendElement(line, gen == QLatin1String("4G") ? s.key(K::RSRP) : QVariant(empty));
    appendElement(line, s.key(K::TAC));
    appendElement(line, s.key(K::RSRQ));
    appendElement(line, empty);
}

void NQReportClass::appendSSIndoor(QString& line) const
{
    appendSnapshotBlock(line, Block::SSIndoor, m_beginSignalId, 0, 0, [this](QString& out, const NQRadioFacts& facts) {
        const NQSnapshotReader b(m_beginSignalId, facts);
        appendIndoorRadio(out, b);
        return stable(b, m_beginSignalId);
    });
}

void NQReportClass::appendWsnoImei(QString& line) const
{
    appendElement(line, QString::number(m_wsno));
    appendElement(line, reportTime(m_recTime));
    appendElement(line, m_imei);
    appendElement(line, m_imsi);
}

namespace {
// The serving signal of a snapshot by its own network mode: RSCP on 1, 3,
// 4 and 5, RSRP on 8, no value otherwise.
QVariant systemSignal(const NQSnapshotReader& s)
{
    switch (s.keyInt(K::NetworkMode)) {
    case 1: case 3: case 4: case 5: return s.key(K::RSCP);
    case 8: return s.key(K::RSRP);
    default: return QVariant();
    }
}
}

void NQReportClass::appendSidNidBidRx(QString& line) const
{
    appendSnapshotBlock(line, Block::SidNidBidRx, m_beginSignalId, m_endSignalId, 0,
                        [this](QString& out, const NQRadioFacts& facts) {
        const NQSnapshotReader b(m_beginSignalId, facts);
        const NQSnapshotReader e(m_endSignalId, facts);
        for (int key : {int(K::SID), int(K::NID), int(K::BaseStationId)}) {
            appendElement(out, b.key(key));
            appendElement(out, e.key(key));
        }
        appendElement(out, systemSignal(b));
        appendElement(out, systemSignal(e));
        return stable(b, m_beginSignalId) && stable(e, m_endSignalId);
    });
}

void NQReportClass::appendNcode(QString& line) const
{
    appendSnapshotBlock(line, Block::Ncode, m_beginSignalId, m_endSignalId, 0,
                        [this](QString& out, const NQRadioFacts& facts) {
        const NQSnapshotReader b(m_beginSignalId, facts);
        const NQSnapshotReader e(m_endSignalId, facts);
        appendElement(out, b.key(K::NetworkMode));
        appendElement(out, b.key(K::NetworkMode));
        appendElement(out, b.key(K::MCC));
        appendElement(out, b.key(K::MNC));
        for (int key : {int(K::LAC), int(K::CellId), int(K::TAC), int(K::LteEnodeBId), int(K::CellId), int(K::PID)}) {
            appendElement(out, b.key(key));
            appendElement(out, e.key(key));
        }
        return stable(b, m_beginSignalId) && stable(e, m_endSignalId);
    });
}
