/*
 * Shows one stored task run as a table built from two lists, the kept targets and the radio rows.
 * Loading the view fills the targets first, then derives the radio rows from the first target's
 * result; the table callbacks afterwards only index into these lists. A cell's text goes from
 * rowAt to summaryRow or targetRow, and the latter looks up a row spec that names the column and
 * the format to apply. Result rows are not kept, so drawing a cell and measuring its height each
 * query the database again. Task type, test item and task record must be in place before loading.
 */
#include "ui/reports/NQReportDetailViewController.h"
#include "ui/reports/NQReportValueCell.h"
#include "ui/reports/NQShownText.h"

#include "config/NQDnsConfig.h"
#include "config/NQFtpConfig.h"
#include "config/NQHttpConfig.h"
#include "config/NQHttpRateConfig.h"
#include "config/NQMediaConfig.h"
#include "config/NQPingConfig.h"
#include "config/NQTraceRouteConfig.h"
#include "core/Conversions.h"
#include "core/NQDatabase.h"
#include "engine/NQTaskManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "radio/NQSignalKey.h"
#include "reports/NQReportDNS.h"
#include "reports/NQReportFTP.h"
#include "reports/NQReportHttp.h"
#include "reports/NQReportHttpRate.h"
#include "reports/NQReportMediaRate.h"
#include "reports/NQReportPing.h"
#include "reports/NQReportTraceRoute.h"
#include "reports/NQSignalKeyRules.h"
#include "reports/NQSnapshotReader.h"

#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>

namespace {

constexpr double Kilo = 1024.0;
// Equals Kilo * Kilo, so the single division by Mega in sizeText and the double division by Kilo
// in rateText step at the same points.
constexpr double Mega = 1048576.0;

// The result clause: the run's rows of one target. Values are bound, so a
// target name with a quote in it still finds its row.
const QString ResultClause = QStringLiteral("taskId=? And taskTypeId=? And DESNAME=?");

// The hook lives in a function-local static, created on first use, so it can be installed during
// static initialisation of another source file. The reference lets the setter and openPositionMap
// share one slot.
NQReportDetailViewController::PositionMapCentring& positionMapCentring()
{
    static NQReportDetailViewController::PositionMapCentring centring;
    return centring;
}

// The storyboard of the application window's root screen (the storyboard
// "Main" when the root was made in code).
Storyboard& rootStoryboard()
{
    const Window* window = Window::keyWindow();
    const ViewController* root = window ? window->rootViewController() : nullptr;
    // The nested conditional gives null for a missing window, a missing root and a root without a
    // storyboard, so one test sends all three to the fallback.
    if (Storyboard* board = root ? root->storyboard() : nullptr)
        return *board;
    return Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
}

// The leading number of a text, as a number field of the phone reads it:
// blanks, an optional sign, digits with an optional fraction and exponent;
// the rest is ignored, and no number at all reads 0.
double leadingNumber(const QString& text)
{
    // Compiled once and kept. The anchor means a number later in the text is not found: "12.5 ms"
    // gives 12.5, "1e3x" gives 1000, and "ab12" gives 0. An exponent counts only with digits, so
    // "5e" reads 5.
    static const QRegularExpression number(
        QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return 0.0;
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    return ok ? value : 0.0;
}

// The unit is chosen from the unrounded value: 1023.999 stays in the first branch and prints
// "1024.00 bps", while 1536 prints "1.50 Kbps". Negative values also take the first branch and are
// never scaled.
QString rateText(float v)
{
    if (v < Kilo)
        return QString::asprintf("%.2f bps", double(v));
    if (v < Mega)
        return QString::asprintf("%.2f Kbps", double(v) / Kilo);
    return QString::asprintf("%.2f Mbps", double(v) / Kilo / Kilo);
}

// The caller supplies the three units, so bits and bytes share the same steps. Only the smallest
// unit drops the decimals, and no blank precedes a unit: 512 with "B" gives "512B", 1536 with "KB"
// gives "1.50KB".
QString sizeText(double x, const char* unit, const char* kiloUnit, const char* megaUnit)
{
    if (x < Kilo)
        return QString::asprintf("%.0f", x) + QLatin1String(unit);
    if (x < Mega)
        return QString::asprintf("%.2f", x / Kilo) + QLatin1String(kiloUnit);
    return QString::asprintf("%.2f", x / Mega) + QLatin1String(megaUnit);
}

// A stored value as text: null when the column is absent or NULL.
QString textOf(const QVariantMap& row, const char* column)
{
    // Map keys are compared with case, so the column must be spelled exactly as the row map holds
    // it: "upload" and "UPLOAD" are different keys, and a miss looks the same as a NULL column.
    const QVariant value = row.value(QString::fromLatin1(column));
    if (!value.isValid() || value.isNull())
        return QString();
    return value.toString();
}

const QString StoredNull = QStringLiteral("(null)");

// A target's name as the result clause matches it: a name that was never
// stored reads "(null)", as results without a name were stored.
QString targetName(const QVariantMap& target)
{
    const QString name = textOf(target, "DesName");
    // Tests for null, not for empty: a name stored as empty text is matched as empty text and does
    // not become "(null)".
    return name.isNull() ? StoredNull : name;
}

// A radio value counts when it exists and is not empty.
bool present(const QVariant& value)
{
    // The value is formatted before the test because a valid value can still format to nothing,
    // which would leave a label without text in the summary.
    return value.isValid() && !shownText(NQSignalKeyRules::format(value)).isEmpty();
}

} // namespace

NQReportDetailViewController::NQReportDetailViewController(TableView::Style style)
    : TableViewController(style)
{
}

void NQReportDetailViewController::setPositionMapCentring(PositionMapCentring centring)
{
    // The hook is shared by every instance of the screen. A later call replaces the earlier one,
    // and an empty function turns centring off.
    positionMapCentring() = std::move(centring);
}

// ---- classes by task type ----

std::unique_ptr<NQConfigTable> NQReportDetailViewController::getConfigTable(int taskType)
{
    // Codes 0 to 2 share the FTP table, 8 and 9 the HTTP rate table. A null result stops
    // viewDidLoad before it collects targets, which leaves the screen without sections. A new type
    // needs a case here and in getReportClass, rowsPerTarget and builderFor.
    switch (taskType) {
    case 0:
    case 1:
    case 2: return std::make_unique<NQFtpConfig>();
    case 3: return std::make_unique<NQPingConfig>();
    case 4: return std::make_unique<NQHttpConfig>();
    case 5: return std::make_unique<NQDnsConfig>();
    case 8:
    case 9: return std::make_unique<NQHttpRateConfig>();
    case 10: return std::make_unique<NQMediaConfig>();
    case 11: return std::make_unique<NQTraceRouteConfig>();
    default: return nullptr;
    }
}

// Has to cover the same codes as getConfigTable, because viewDidLoad needs both records. The
// caller owns the new record, which serves for counting, for its table name, or as the target of
// loadValues.
std::unique_ptr<NQReportClass> NQReportDetailViewController::getReportClass(int taskType)
{
    switch (taskType) {
    case 0:
    case 1:
    case 2: return std::make_unique<NQReportFTP>();
    case 3: return std::make_unique<NQReportPing>();
    case 4: return std::make_unique<NQReportHttp>();
    case 5: return std::make_unique<NQReportDNS>();
    case 8:
    case 9: return std::make_unique<NQReportHttpRate>();
    case 10: return std::make_unique<NQReportMediaRate>();
    case 11: return std::make_unique<NQReportTraceRoute>();
    default: return nullptr;
    }
}

// Each number must equal the length of the list that builderFor picks for the type. If it is
// larger, targetRow returns blank rows; if smaller, the last rows never appear. Types 0 and 8
// choose between two lists, but both have the same length, so the type alone is enough here.
int NQReportDetailViewController::rowsPerTarget(int taskType)
{
    switch (taskType) {
    case 0:
    case 1:
    case 2: return 4;
    case 3: return 7;
    case 4: return 13;
    case 5: return 7;
    case 8:
    case 9: return 7;
    case 10: return 10;
    case 11: return 6;
    default: return 0;
    }
}

// ---- value formats ----

QString NQReportDetailViewController::getSpeedRateDisplayFmt(const QString& bitsPerSecond)
{
    // The value is already in bits, so it is only narrowed to float for rateText: "2048" gives
    // "2.00 Kbps".
    return rateText(float(leadingNumber(bitsPerSecond)));
}

QString NQReportDetailViewController::getRateDisplayFmtWithByte(const QString& bytesPerSecond)
{
    const float bytes = float(leadingNumber(bytesPerSecond));
    // Multiplied by 8 as a double and then narrowed. "1000" bytes per second become 8000 bits,
    // shown as "7.81 Kbps"; "131072" lands exactly on the Mega step and reads "1.00 Mbps".
    return rateText(float(double(bytes) * 8.0));
}

QString NQReportDetailViewController::getSizeDisplayFmtWithByte(const QString& bytes)
{
    // The thresholds apply after the conversion to bits, so 128 bytes already read "1.00Kb". The
    // small b marks bits.
    return sizeText(leadingNumber(bytes) * 8, "b", "Kb", "Mb");
}

QString NQReportDetailViewController::getSizeByteDisplayFmtWithByte(const QString& bytes)
{
    // No factor here: "1000" stays below the first step and reads "1000B", where the bit format
    // above gives "7.81Kb".
    return sizeText(leadingNumber(bytes), "B", "KB", "MB");
}

// ---- row builders ----

const NQReportDetailViewController::Builder& NQReportDetailViewController::ftpDownloadDetail()
{
    // Built once and kept for the life of the program, as builderFor hands out pointers to these
    // lists. The position in a list is the row number within the section. Labels are UTF-8
    // literals, which targetRow decodes.
    static const Builder rows = {
        {"目标名称", Source::Config, "DesName"},
        {"FTP服务器地址", Source::Config, "IP"},
        {"峰值下载速率", Source::Speed, "DNMAXRATE"},
        {"平均下载速率", Source::Speed, "DNAVGRATE"},
    };
    return rows;
}

const NQReportDetailViewController::Builder& NQReportDetailViewController::ftpUploadDetail()
{
    // Keeps the same positions as the download list and differs in the UP columns and their
    // labels, so rowsPerTarget needs no direction.
    static const Builder rows = {
        {"目标名称", Source::Config, "DesName"},
        {"FTP服务器地址", Source::Config, "IP"},
        {"峰值上传速率", Source::Speed, "UPMAXRATE"},
        {"平均上传速率", Source::Speed, "UPAVGRATE"},
    };
    return rows;
}

const NQReportDetailViewController::Builder& NQReportDetailViewController::pingDetail()
{
    // The first three rows come from the configuration and cost no result query; each of the
    // others reads the stored result.
    static const Builder rows = {
        {"目标名称", Source::Config, "DesName"},
        {"目标地址", Source::Config, "Dest"},
        {"包大小(byte)", Source::Config, "PackageSize"},
        {"平均时延", Source::Millis, "DELAY"},
        {"尝试次数", Source::Result, "TRYNUM"},
        {"成功次数", Source::Result, "SUCNUM"},
        {"报告上传", Source::Uploaded, "upload"},
    };
    return rows;
}

const NQReportDetailViewController::Builder& NQReportDetailViewController::httpDetail()
{
    // RATE is treated as bytes per second here and multiplied by 8, unlike the media list, where
    // the column of the same name is taken as bits. PAGESIZE stays in bytes. STATE is read as a
    // number, so any nonzero value shows success.
    static const Builder rows = {
        {"目标名称", Source::Config, "DesName"},
        {"目标地址", Source::Config, "Dest"},
        {"目标地址IP", Source::Text, "DESIP"},
        {"DNS解析时延", Source::Millis, "DNSDELAY"},
        {"建立连接时延", Source::Millis, "CONNDELAY"},
        {"发送请求时延", Source::Millis, "SENDDELAY"},
        {"接收响应时延", Source::Millis, "RECVDELAY"},
        {"首包时延", Source::Millis, "PACKETDELAY"},
        {"页面打开时延", Source::Millis, "PAGEDELAY"},
        {"速率", Source::Rate, "RATE"},
        {"文件大小", Source::Bytes, "PAGESIZE"},
        {"测试状态", Source::StateNumber, "STATE"},
        {"报告上传", Source::Uploaded, "upload"},
    };
    return rows;
}

const NQReportDetailViewController::Builder& NQReportDetailViewController::dnsDetail()
{
    // STATE uses the text rule here: only the exact text "1" shows success, so a stored 2 fails
    // here but would pass in the HTTP list.
    static const Builder rows = {
        {"目标名称", Source::Config, "DesName"},
        {"目标地址", Source::Config, "Dest"},
        {"域名解析IP", Source::Text, "DESIP"},
        {"DNS服务器IP", Source::Text, "DNSIP"},
        {"时延", Source::Millis, "DELAY"},
        {"测试状态", Source::StateText, "STATE"},
        {"报告上传", Source::Uploaded, "upload"},
    };
    return rows;
}

const NQReportDetailViewController::Builder& NQReportDetailViewController::httpRateDetail()
{
    // The label of PINGDELAY already carries the unit, so the row uses the plain source; Millis
    // would show it twice.
    static const Builder rows = {
        {"目标名称", Source::Config, "DesName"},
        {"目标地址", Source::Config, "Dest"},
        {"峰值下载速率", Source::Speed, "DNMAXRATE"},
        {"平均下载速率", Source::Speed, "DNAVGRATE"},
        {"Ping时延(ms)", Source::Result, "PINGDELAY"},
        {"下载状态", Source::StateText, "STATE"},
        {"报告上传", Source::Uploaded, "upload"},
    };
    return rows;
}

const NQReportDetailViewController::Builder& NQReportDetailViewController::httpUploadRateDetail()
{
    static const Builder rows = {
        {"目标名称", Source::Config, "DesName"},
        {"目标地址", Source::Config, "Dest"},
        {"峰值上传速率", Source::Speed, "UPMAXRATE"},
        {"平均上传速率", Source::Speed, "UPAVGRATE"},
        {"Ping时延(ms)", Source::Result, "PINGDELAY"},
        {"上传状态", Source::StateText, "STATE"},
        {"报告上传", Source::Uploaded, "upload"},
    };
    return rows;
}

const NQReportDetailViewController::Builder& NQReportDetailViewController::mediaRateDetail()
{
    // The address comes from the result's DESURL and not from the configuration. RATE and MAXRATE
    // are taken as bits per second, while the two sizes are stored in bytes and shown in bits.
    static const Builder rows = {
        {"目标名称", Source::Config, "DesName"},
        {"加载延时", Source::Millis, "CONNDELAY"},
        {"平均速率", Source::Speed, "RATE"},
        {"峰值速率", Source::Speed, "MAXRATE"},
        {"缓冲次数", Source::Text, "CACHEDCOUNT"},
        {"目标地址", Source::Text, "DESURL"},
        {"服务器IP", Source::Text, "SVRIP"},
        {"总流量", Source::Bits, "TOTALTRAFFIC"},
        {"视频大小", Source::Bits, "VIDEOSIZE"},
        {"报告上传", Source::Uploaded, "upload"},
    };
    return rows;
}

const NQReportDetailViewController::Builder& NQReportDetailViewController::tracerouteDetail()
{
    // The hop count and the hop list share one format, which adds a trailing blank to each.
    static const Builder rows = {
        {"目标名称", Source::Config, "DesName"},
        {"目标地址", Source::Config, "Dest"},
        {"路由跳数", Source::Hop, "SKIPCOUNT"},
        {"路由列表", Source::Hop, "SKIPLIST"},
        {"测试状态", Source::StateNumber, "STATE"},
        {"报告上传", Source::Uploaded, "upload"},
    };
    return rows;
}

const NQReportDetailViewController::Builder* NQReportDetailViewController::builderFor(const QVariantMap& target) const
{
    // Only types 0 and 8 look at the direction. A TransMode that does not read as 1 selects the
    // upload list; types 1, 2 and 9 have a fixed direction.
    const bool download = Conversions::leadingInt(textOf(target, "TransMode")) == 1;
    switch (m_taskType) {
    case 0: return download ? &ftpDownloadDetail() : &ftpUploadDetail();
    case 1: return &ftpDownloadDetail();
    case 2: return &ftpUploadDetail();
    case 3: return &pingDetail();
    case 4: return &httpDetail();
    case 5: return &dnsDetail();
    case 8: return download ? &httpRateDetail() : &httpUploadRateDetail();
    case 9: return &httpUploadRateDetail();
    case 10: return &mediaRateDetail();
    case 11: return &tracerouteDetail();
    default: return nullptr;
    }
}

// ---- reading the store ----

int NQReportDetailViewController::resultCountOf(NQReportClass& results, const QVariantMap& target) const
{
    // The values are bound by position and must follow the clause: task id, test item, name.
    // m_taskManager is used without a test, so the caller has to make sure it is set; viewDidLoad
    // does so before its loop.
    return results.rowCountWith(ResultClause, {m_taskManager->_id(), m_taskManager->taskTypeId(), targetName(target)});
}

QVariantMap NQReportDetailViewController::resultRowOf(const QVariantMap& target) const
{
    const std::unique_ptr<NQReportClass> results = getReportClass(m_taskType);
    if (!results || !m_taskManager)
        return {};
    // The table name is placed into the text because SQL cannot bind an identifier. The clause and
    // the order of its values match resultCountOf, so a target kept by the count finds the same
    // row here.
    const std::optional<QVariantMap> row = NQDatabase::sharedInstance().query(
        QStringLiteral("select * from %1 where %2").arg(results->getTableName(), ResultClause), 0,
        {m_taskManager->_id(), m_taskManager->taskTypeId(), targetName(target)});
    // A missing row becomes an empty map, in which textOf reads every column as null, so callers
    // need no separate error path.
    return row.value_or(QVariantMap());
}

// Each call runs a new query and gives the caller its own record. It relies on m_targets being
// filled. A result row that has vanished since loading still gives a record, loaded from an empty
// map, so null does not signal that case.
std::unique_ptr<NQReportClass> NQReportDetailViewController::firstResult() const
{
    std::unique_ptr<NQReportClass> result = getReportClass(m_taskType);
    if (!result || m_targets.isEmpty())
        return nullptr;
    result->loadValues(resultRowOf(m_targets.first()));
    return result;
}

void NQReportDetailViewController::viewDidLoad()
{
    TableViewController::viewDidLoad();
    // Cleared before the early return below, so a repeated load neither doubles the rows nor keeps
    // those of an earlier run.
    m_targets.clear();
    m_signalRows.clear();
    const std::unique_ptr<NQConfigTable> config = getConfigTable(m_taskType);
    const std::unique_ptr<NQReportClass> results = getReportClass(m_taskType);
    if (!config || !results || !m_taskManager)
        return;
    // A target counts when the run stored exactly one result for it.
    for (const QVariantMap& candidate : config->getActiveSessionArray(m_taskTypeId)) {
        // One count query runs for each configured candidate. A count of 0 means the run holds no
        // result for it; with 2, the query in resultRowOf could not tell which row is meant.
        if (resultCountOf(*results, candidate) == 1)
            m_targets << candidate;
    }
    // Must follow the loop, because the radio rows are read from the result of the first kept
    // target.
    loadSignalRows();
}

void NQReportDetailViewController::loadSignalRows()
{
    const std::unique_ptr<NQReportClass> result = firstResult();
    if (!result)
        return;
    const NQSnapshotReader snapshot = result->getSignalData();
    // Without a snapshot the list stays empty and the summary shows just its fixed rows.
    if (!snapshot.isLoaded())
        return;
    // Adds a row only for a value that has text, so a radio row has no fixed index and must be
    // found through m_signalRows. The lambda captures by reference and is used only inside this
    // method.
    const auto addKey = [&](const char* label, int key) {
        const QVariant value = snapshot.key(key);
        if (present(value))
            m_signalRows << qMakePair(QString::fromUtf8(label), NQSignalKeyRules::format(value));
    };

    const QString longitude = snapshot.text(QStringLiteral("longitude"));
    const QString latitude = snapshot.text(QStringLiteral("latitude"));
    // Both halves are required, since one coordinate alone would be misread. Longitude comes first
    // to match the label, whereas the centring hook takes latitude first.
    if (!longitude.isNull() && !latitude.isNull())
        m_signalRows << qMakePair(PositionLabel, longitude + QLatin1Char('/') + latitude);
    addKey("场强", NQSignalKey::RSCP);
    // The generation is compared in its formatted form. "4G" selects the LTE cell keys; everything
    // else, a missing generation included, gets SID, NID and BID.
    const QString generation = NQSignalKeyRules::format(snapshot.key(NQSignalKey::Generation));
    if (generation == QLatin1String("4G")) {
        addKey("SINR", NQSignalKey::SNR);
        addKey("TAC", NQSignalKey::TAC);
        addKey("ENBID", NQSignalKey::LteENBID);
        addKey("CI", NQSignalKey::CellId);
        addKey("PCI", NQSignalKey::PID);
    } else {
        // Only "3G" shows the SNR key; any remaining generation shows Ecio in its place.
        if (generation == QLatin1String("3G"))
            addKey("SNR", NQSignalKey::SNR);
        else
            addKey("Ecio", NQSignalKey::Ecio);
        addKey("SID", NQSignalKey::SID);
        addKey("NID", NQSignalKey::NID);
        addKey("BID", NQSignalKey::BaseStationId);
    }
    const QString ssid = snapshot.text(QStringLiteral("SSID"));
    // An absent name can be a null text or the stored word "(null)", and both are skipped. The
    // hardware address below follows the same rule.
    if (!ssid.isNull() && ssid != QLatin1String("(null)"))
        m_signalRows << qMakePair(QStringLiteral("SSID"), ssid);
    const QString bssid = snapshot.text(QStringLiteral("BSSID"));
    if (!bssid.isNull() && bssid != QLatin1String("(null)"))
        m_signalRows << qMakePair(QStringLiteral("MAC"), bssid);
    const QString outer = snapshot.text(QStringLiteral("OUTERIP"));
    // The two IP rows are left out only for a null text; other stored text goes through shownText.
    if (!outer.isNull())
        m_signalRows << qMakePair(QStringLiteral("外网IP"), shownText(outer));
    const QString inner = snapshot.text(QStringLiteral("INNERIP"));
    if (!inner.isNull())
        m_signalRows << qMakePair(QStringLiteral("内网IP"), shownText(inner));
}

// ---- rows ----

NQReportDetailViewController::Row NQReportDetailViewController::summaryRow(int row) const
{
    // Used without a test: section 0 has rows only when m_targets is filled, and viewDidLoad fills
    // it only with a task record set. The record must therefore not be reset to null while the
    // table is showing.
    const NQTaskManager* run = m_taskManager.get();
    switch (row) {
    case 0: return {QStringLiteral("名称"), shownText(run->taskTypeName())};
    case 1: return {QStringLiteral("开始时间"), shownText(run->startTime())};
    case 2: return {QStringLiteral("结束时间"), shownText(run->endTime())};
    case 3: {
        // The result is fetched here and again for the next row, so these two rows cost a query
        // each. Without a result the label stays and the value is empty.
        const std::unique_ptr<NQReportClass> result = firstResult();
        return {QStringLiteral("测试地址"), result ? result->getReportPosition() : QString()};
    }
    case 4: {
        const std::unique_ptr<NQReportClass> result = firstResult();
        return {QStringLiteral("网络类型"), result ? shownText(result->netType()) : QString()};
    }
    default: {
        // Radio rows start after the fixed ones: row 5 is entry 0, and with three entries row 7 is
        // the last while row 8 gives an empty row.
        const int entry = row - SummaryFixedRows;
        if (entry < 0 || entry >= m_signalRows.size())
            return {};
        return {m_signalRows.at(entry).first, m_signalRows.at(entry).second};
    }
    }
}

NQReportDetailViewController::Row NQReportDetailViewController::targetRow(const QVariantMap& target, int row) const
{
    const Builder* builder = builderFor(target);
    // A type without a list, or a row past its end, gives a blank row instead of an out-of-range
    // access.
    if (!builder || row < 0 || row >= builder->size())
        return {};
    const RowSpec& spec = builder->at(row);
    Row shownRow{QString::fromUtf8(spec.label), QString()};
    // Returns early because the configuration row is already in memory; going on would cost a
    // needless query.
    if (spec.source == Source::Config) {
        shownRow.value = shownText(textOf(target, spec.column));
        return shownRow;
    }
    // Every other value comes from the target's result row, read anew.
    const QVariantMap result = resultRowOf(target);
    const QString text = textOf(result, spec.column);
    switch (spec.source) {
    // Config has been handled above and stands here so that the switch names every source.
    case Source::Config:
    case Source::Result: shownRow.value = shownText(text); break;
    case Source::Millis: shownRow.value = shownText(text) + QStringLiteral(" ms"); break;
    case Source::Text: shownRow.value = shownText(text); break;
    case Source::Hop: shownRow.value = shownText(text) + QLatin1Char(' '); break;
    case Source::Speed: shownRow.value = getSpeedRateDisplayFmt(text); break;
    case Source::Rate: shownRow.value = getRateDisplayFmtWithByte(text); break;
    case Source::Bits: shownRow.value = getSizeDisplayFmtWithByte(text); break;
    case Source::Bytes: shownRow.value = getSizeByteDisplayFmtWithByte(text); break;
    // Any nonzero leading integer is a success, so 2 passes here, while the text rule in the next
    // case accepts nothing but "1" and shows a missing STATE as failed.
    case Source::StateNumber:
        shownRow.value = Conversions::leadingInt(text) != 0 ? QStringLiteral("成功") : QStringLiteral("失败");
        break;
    case Source::StateText:
        shownRow.value = text == QLatin1String("1") ? QStringLiteral("成功") : QStringLiteral("失败");
        break;
    case Source::Uploaded:
        // Only a sent row (1) counts; a row set aside for the upload (2, 3) was not sent.
        shownRow.value = Conversions::toInt32(result.value(QStringLiteral("upload"))) == 1 ? QStringLiteral("是")
                                                                                           : QStringLiteral("否");
        break;
    }
    return shownRow;
}

NQReportDetailViewController::Row NQReportDetailViewController::rowAt(const IndexPath& indexPath) const
{
    if (indexPath.section == 0)
        return summaryRow(indexPath.row);
    // Section 0 is the summary, so targets are shifted by one: section 2 shows m_targets[1]. The
    // range check keeps a section beyond the list from reading past its end.
    const int target = indexPath.section - 1;
    if (target < 0 || target >= m_targets.size())
        return {};
    return targetRow(m_targets.at(target), indexPath.row);
}

// ---- table ----

int NQReportDetailViewController::numberOfSectionsInTableView(TableView*)
{
    // One more than the targets, for the summary: three targets make four sections. With no target
    // the summary goes too, which also keeps summaryRow from running without a task record.
    return m_targets.isEmpty() ? 0 : int(m_targets.size()) + 1;
}

int NQReportDetailViewController::tableViewNumberOfRowsInSection(TableView*, int section)
{
    if (m_targets.isEmpty())
        return 0;
    if (section == 0)
        return SummaryFixedRows + int(m_signalRows.size());
    return rowsPerTarget(m_taskType);
}

QString NQReportDetailViewController::tableViewTitleForHeaderInSection(TableView*, int section)
{
    if (section == 0)
        return QStringLiteral("测试详情");
    // The section number serves directly as the target number, since the summary takes 0. It
    // counts kept targets, not positions in the configuration.
    return QStringLiteral("测试目标 %1").arg(section);
}

TableViewCell* NQReportDetailViewController::tableViewCellForRowAtIndexPath(TableView* table,
                                                                            const IndexPath& indexPath)
{
    // The cast gives null both when no cell can be reused and when the reused one has another
    // class, so either case creates a new cell.
    auto* cell = dynamic_cast<NQReportValueCell*>(table->dequeueReusableCellWithIdentifier(CellIdentifier));
    if (!cell)
        cell = new NQReportValueCell(CellIdentifier);
    // A reused cell may still carry the arrow of the position row, so it is reset before the test
    // below sets it again.
    cell->setAccessoryType(TableViewCell::Accessory::None);
    const Row row = rowAt(indexPath);
    cell->setLabelAndValue(row.label, row.value);
    if (indexPath.section == 0 && row.label == PositionLabel)
        cell->setAccessoryType(TableViewCell::Accessory::DisclosureIndicator);
    return cell;
}

int NQReportDetailViewController::tableViewHeightForRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    // Long values wrap: the row grows to hold them.
    const Row row = rowAt(indexPath);
    // A viewport narrower than half the design width is not taken as the real width; the design
    // width then stands in, so that values are not wrapped into far too many lines.
    const int width = table->viewport()->width() >= Window::DesignWidth / 2 ? table->viewport()->width()
                                                                           : Window::DesignWidth;
    // The last argument repeats the test that gives a cell its arrow in
    // tableViewCellForRowAtIndexPath. The two must stay the same, or the height is measured for a
    // different layout.
    return NQReportValueCell::heightForValue(row.label, row.value, width,
                                             indexPath.section == 0 && row.label == PositionLabel);
}

void NQReportDetailViewController::tableViewDidSelectRowAtIndexPath(TableView* table, const IndexPath& indexPath)
{
    // The texts come from the cell on display, so the alert repeats what the user sees and needs
    // no new query. If the table gives no cell for the row, the tap does nothing.
    TableViewCell* cell = table->cellForRowAtIndexPath(indexPath);
    if (!cell)
        return;
    const QString label = cell->textLabel()->text();
    // Until the position map is part of the storyboard the row shows its
    // value like any other.
    if (label == PositionLabel && rootStoryboard().hasViewController(PositionMapIdentifier)) {
        openPositionMap();
        return;
    }
    auto* alert = new AlertView(label, cell->detailTextLabel()->text(), nullptr, QStringLiteral("确定"));
    alert->setTag(1);
    alert->show();
}

void NQReportDetailViewController::openPositionMap()
{
    // The position is read again from the stored result, because the summary row holds it only as
    // one joined text.
    const std::unique_ptr<NQReportClass> result = firstResult();
    if (!result)
        return;
    const NQSnapshotReader snapshot = result->getSignalData();
    std::shared_ptr<ViewController> map = rootStoryboard().instantiateViewControllerWithIdentifier(PositionMapIdentifier);
    if (!map)
        return;
    // Centring runs before the push, so the map has its position when it is shown. The hook is
    // tested first because calling an empty std::function throws. A missing coordinate is passed
    // as 0.
    if (positionMapCentring())
        positionMapCentring()(map.get(), leadingNumber(snapshot.text(QStringLiteral("latitude"))),
                              leadingNumber(snapshot.text(QStringLiteral("longitude"))));
    if (NavigationController* navigation = navigationController())
        navigation->pushViewController(map, true);
}
