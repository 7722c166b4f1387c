// Upload record lines of every result type: field counts, the shared
// blocks in order and content, hex fields, the rate rule and missing
// values.
#include "ReportTestSupport.h"

#include "config/NQCitySID.h"
#include "core/DefaultsKeys.h"
#include "core/DeviceInfo.h"
#include "platform/foundation/UserDefaults.h"
#include "reports/EX_H3.h"
#include "reports/RCITY.h"
#include "reports/NQFeedback0Report.h"
#include "reports/NQFeedbackReport.h"
#include "reports/NQIndoorData.h"
#include "reports/NQPlanConfig.h"
#include "reports/NQRadioCoverageReport.h"
#include "reports/NQReportDNS.h"
#include "reports/NQReportFTP.h"
#include "reports/NQReportHttp.h"
#include "reports/NQReportHttpRate.h"
#include "reports/NQReportMediaRate.h"
#include "reports/NQReportPing.h"
#include "reports/NQReportTraceRoute.h"
#include "reports/NQScoreReport.h"
#include "reports/NQSpeedTestReport.h"
#include "reports/SilenceHttpLines.h"

#include <gtest/gtest.h>
#include <functional>

using namespace reporttest;

namespace {

// Records are filled through their setters, tied to stored radio snapshots by a begin and an end
// id, and turned into tab-separated upload lines that the tests check field by field. A snapshot
// has to be stored before a record can take its id. Field indexes count from 0 after the tag. The
// radio block that several line types share starts at a different index in different types: 9 on
// the ping line, 11 on the page line. Some values are settled when the line is written and not
// when the row is stored, such as the Wi-Fi mode and the removal of line breaks.
struct LineCase {
    const char* tag;
    int fields;
    std::function<QString(int begin, int end)> make;
};

// Builds a record of type R with the common time and ids and returns its line. The optional fill
// runs last, so it can override these values; an empty function is skipped.
template <class R>
QString lineOf(int begin, int end, const std::function<void(R&)>& fill = {})
{
    R r;
    r.setRecTime(QStringLiteral("2015-03-04 05:06:07"));
    r.setBeginSignalId(begin);
    r.setEndSignalId(end);
    if (fill)
        fill(r);
    return r.toReportStr();
}

} // namespace

TEST(RecordLines, EveryLineTypeHasItsFieldCountAndEndsWithTabCrLf)
{
    PortGuard radio;
    // The two snapshots are of different generations, so the lines are built with both LTE and
    // UMTS data behind them.
    const int b = radio.snapshot(lteCell());
    const int e = radio.snapshot(umtsCell());
    // The counts leave out the tag. SILENCE_HTTP3 is not a record of its own: it is a formatter
    // that writes an NQReportHttp in the shorter form, so its case builds the record itself and
    // leaves the time and the end id unset.
    const LineCase cases[] = {
        {"SILENCE_HTTP4", 50, [](int b, int e) { return lineOf<NQReportHttp>(b, e); }},
        {"SILENCE_HTTP3", 49, [](int b, int e) { NQReportHttp r; r.setBeginSignalId(b); return SILENCE_HTTP3().toReportStr(r); }},
        {"SILENCE_PING3", 42, [](int b, int e) { return lineOf<NQReportPing>(b, e); }},
        {"SILENCE_DNS3", 42, [](int b, int e) { return lineOf<NQReportDNS>(b, e); }},
        {"SILENCE_TRACEROUTE3", 40, [](int b, int e) { return lineOf<NQReportTraceRoute>(b, e); }},
        {"SILENCE_HTTPRATE3", 45, [](int b, int e) { return lineOf<NQReportHttpRate>(b, e); }},
        {"SILENCE_FTPRATE3", 42, [](int b, int e) { return lineOf<NQReportFTP>(b, e); }},
        {"SILENCE_MEDIA3", 47, [](int b, int e) { return lineOf<NQReportMediaRate>(b, e); }},
        {"EX_HTTPTS0", 37, [](int b, int e) { return lineOf<NQSpeedTestReport>(b, e); }},
        {"EX_RX6", 30, [](int b, int e) { return lineOf<NQRadioCoverageReport>(b, e); }},
        {"EX_SCORE0", 4, [](int b, int e) { return lineOf<NQScoreReport>(b, e); }},
        {"EX_BTREC", 3, [](int b, int e) { return lineOf<NQPlanConfig>(b, e); }},
        {"EX_CRF7", 38, [](int b, int e) { return lineOf<NQFeedbackReport>(b, e); }},
        {"FEEDBACK0", 4, [](int b, int e) { return lineOf<NQFeedback0Report>(b, e); }},
        {"EX_SNAPSHOT", 32, [](int b, int e) { return lineOf<NQIndoorData>(b, e); }},
    };
    for (const LineCase& c : cases) {
        // The pairs stand for stored snapshots, the unset ids of a new record, and ids that were
        // not handed out here. Missing radio data may change what the fields say but not how many
        // there are, since fields are found by position.
        for (const auto& ids : {std::pair{b, e}, std::pair{-1, -1}, std::pair{999, 0}}) {
            const QString line = c.make(ids.first, ids.second);
            SCOPED_TRACE(std::string(c.tag) + " ids " + std::to_string(ids.first));
            EXPECT_EQ(tagOf(line), QString::fromLatin1(c.tag));
            EXPECT_TRUE(line.endsWith(QStringLiteral("\t\r\n")));
            // The tag and each field are followed by a TAB, the last field included, so a ping
            // line of 42 fields has 43.
            EXPECT_EQ(line.count(QLatin1Char('\t')), c.fields + 1); // the tag's TAB too
            EXPECT_EQ(line.count(QStringLiteral("\r\n")), 1);
        }
    }
    // The base record has no line.
    EXPECT_EQ(NQReportClass().toReportStr(), QString());
}

TEST(RecordLines, PingLineCarriesTimeIdentityRadioAndNetBlocksInOrder)
{
    PortGuard radio;
    // The values carry the decoration that the line must drop: the percent signs of memory, CPU
    // and power, the spaces around the two addresses, and a street stored as the text "(null)",
    // which becomes an empty field.
    const int b = radio.snapshot(lteCell(), false,
                                 {{"SSID", "office"}, {"BSSID", "00:11:22:33:44:55"}, {"PROV", "广东省"},
                                  {"CITY", "广州市"}, {"STREET", "(null)"}, {"longitude", "113.26400"},
                                  {"latitude", "23.12900"}, {"UMEM", "45%"}, {"UCPU", "7%"}, {"UPOWER", "100%"},
                                  {"INNERIP", "10.1.2.3 "}, {"OUTERIP", " 203.0.113.9"}});
    NQReportPing r;
    r.setRecTime(QStringLiteral("2015-03-04 05:06:07"));
    r.setBeginSignalId(b);
    r.setEndSignalId(b);
    r.setWsno(7);
    r.setIsSilence(1);
    r.setDESNAME(QStringLiteral("首页"));
    r.setPKGSIZE(QStringLiteral("32"));
    r.setDESURL(QStringLiteral("192.0.2.1"));
    r.setTRYNUM(QStringLiteral("4"));
    r.setSUCNUM(QStringLiteral("3"));
    r.setDELAY(QStringLiteral("12.5"));
    const QStringList f = resultFields(r.toReportStr());
    ASSERT_EQ(f.size(), 42);
    // The 42 fields are 9 of the ping itself, 29 of the radio block and 4 of the net-IP block. The
    // time loses its separators and gains three zeros for the milliseconds, and DESNAME becomes
    // the hex of its six UTF-8 bytes.
    const QStringList expected = {
        "20150304050607000", DeviceInfo::getImei(), DeviceInfo::getImsi(), "e9a696e9a1b5", "32", "192.0.2.1", "4",
        "3", "12.5",
        // radio block
        "8", "460", "01", "office", "00:11:22:33:44:55", "(null)", "(null)", "(null)", "(null)", "103", "4660",
        "74565", "103", "123", "-95", "12", "-10", "", "", "1",
        QString::fromLatin1(QStringLiteral("广东省").toUtf8().toHex()),
        QString::fromLatin1(QStringLiteral("广州市").toUtf8().toHex()), "", "113.26400", "23.12900", "1", "45", "7",
        "100",
        // net-IP block
        "7", "10.1.2.3", "203.0.113.9", ""};
    EXPECT_EQ(f, expected);
}

TEST(RecordLines, RadioBlockWithoutSnapshotKeepsItsFixedFields)
{
    PortGuard radio;
    NQReportDNS r;
    // This is also the id a new record starts with, so a record without any snapshot gives the
    // same block.
    r.setBeginSignalId(-1);
    const QStringList f = resultFields(r.toReportStr());
    ASSERT_EQ(f.size(), 42);
    // The radio block is fields 10..38: without data its network mode
    // comes from the platform rules (no SIM: "1"), field 20 is "2" (not
    // silent) and 26 is "1".
    EXPECT_EQ(f[9], QStringLiteral("1"));
    // The line has 9 fields of its own ahead of the block, so 9 + 19 is the block's field 20.
    EXPECT_EQ(f[9 + 19], QStringLiteral("2"));
    EXPECT_EQ(f[9 + 25], QStringLiteral("1"));
    EXPECT_EQ(f[9 + 20], QString()); // PROV missing -> hex of ""
    // A missing recTime gives a missing report time.
    EXPECT_EQ(f[0], QStringLiteral("(null)"));
    // Missing own values print "(null)"; a missing DESNAME is an empty hex.
    EXPECT_EQ(f[3], QString());
    EXPECT_EQ(f[4], QStringLiteral("(null)"));
}

TEST(RecordLines, SidFallsBackToTheCityTableOnTheCdmaOperator)
{
    PortGuard radio;
    NQCitySID city;
    city.provName = QStringLiteral("广东省");
    city.cityName = QStringLiteral("广州市");
    city.SIDCode = QStringLiteral("14174");
    // The row has to be stored before the lines are built, because the SID is looked up in the
    // table by province and city.
    city.commit();
    NQCitySID capital; // keeps the lookup from importing the list
    capital.provName = capital.cityName = QStringLiteral("北京市");
    capital.commit();

    struct Case { QVariantMap cell; const char* sid; };
    // The same CDMA cell under MNC 01 shows that the operator decides about the fallback, not the
    // cell type.
    QVariantMap unicom = cdmaCell(QStringLiteral("7"));
    unicom.insert(QStringLiteral("kCTCellMonitorMNC"), QStringLiteral("01"));
    QVariantMap unicomNoSid = cdmaCell(QString());
    unicomNoSid.insert(QStringLiteral("kCTCellMonitorMNC"), QStringLiteral("01"));
    // On MNC 03 a stored SID of fewer than two characters is replaced by the city's code, so ""
    // and "7" both give 14174 while "12" is kept. On MNC 01 the table is not consulted: "7" is
    // sent as it is and an empty SID prints "(null)".
    const Case cases[] = {
        {cdmaCell(QString()), "14174"},          // MNC 03, no SID
        {cdmaCell(QStringLiteral("7")), "14174"}, // one character
        {cdmaCell(QStringLiteral("12")), "12"},   // two characters stay
        {unicom, "7"},                            // MNC 01: as stored
        {unicomNoSid, "(null)"},
    };
    for (const Case& c : cases) {
        // Province and city must equal the names of the stored city row, or the lookup finds no
        // code.
        const int id = radio.snapshot(c.cell, false, {{"PROV", "广东省"}, {"CITY", "广州市"}});
        NQReportPing r;
        r.setBeginSignalId(id);
        const QStringList f = resultFields(r.toReportStr());
        // The SID is the sixth field of the radio block, right after the Wi-Fi name and BSSID and
        // one field more.
        EXPECT_EQ(f[9 + 5], QString::fromLatin1(c.sid)) << c.sid;
    }
}

TEST(RecordLines, WifiNowMakesEveryStoredSnapshotReadModeSix)
{
    PortGuard radio;
    // The snapshot is stored while Wi-Fi is off and is not touched again; the change of mode
    // further down comes from the Wi-Fi state alone.
    const int b = radio.snapshot(lteCell());
    NQRadioCoverageReport cov;
    cov.setEndSignalId(b);
    NQReportHttp http;
    http.setBeginSignalId(b);
    // The page line has 11 fields of its own, so its radio block opens with the network mode at
    // index 11.
    EXPECT_EQ(resultFields(http.toReportStr())[11], QStringLiteral("8"));
    EXPECT_EQ(resultFields(cov.toReportStr())[22], QStringLiteral("4660"));
    // The mode is worked out when a line is written. Both records keep their snapshot id, yet the
    // same LTE row now turns from mode 8 into mode 6.
    radio.wifi(true);
    EXPECT_EQ(resultFields(http.toReportStr())[11], QStringLiteral("6"));
    // The LTE block then writes five empty fields.
    const QStringList f = resultFields(cov.toReportStr());
    EXPECT_EQ(f[2], QStringLiteral("6"));
    // The eight fields are the five LTE values and the three after them, which are empty on a mode
    // 8 line as well.
    EXPECT_EQ(f.mid(22, 8), QStringList(8, QString()));
}

TEST(RecordLines, CoverageLineSwitchesOnLteAndEvdo)
{
    PortGuard radio;
    const int lte = radio.snapshot(lteCell());
    // LTE under network code 11 reads as mode 7, not 8. The coverage line fills its LTE block on
    // mode 8, so this cell leaves it empty although it is an LTE cell.
    const int lte11 = radio.snapshot(lteCell(QStringLiteral("11")));
    // The flag marks the CDMA cell as EVDO, which makes the mode 5.
    const int evdo = radio.snapshot(cdmaCell(QStringLiteral("13824")), true);
    const int umts = radio.snapshot(umtsCell());
    // The begin id stays unset, because the coverage line takes its cell values from the end
    // snapshot.
    auto fields = [](int id) {
        NQRadioCoverageReport r;
        r.setEndSignalId(id);
        return resultFields(r.toReportStr());
    };
    QStringList f = fields(lte);
    EXPECT_EQ(f[0], QStringLiteral("1"));
    EXPECT_EQ(f[2], QStringLiteral("8"));
    EXPECT_EQ(f.mid(10, 3), QStringList(3, QString())); // LAC, CI, RSCP empty on mode 8
    EXPECT_EQ(f.mid(22, 8), (QStringList{"4660", "74565", "103", "123", "-95", "", "", ""}));
    f = fields(lte11); // mode 7: the LTE block is empty
    EXPECT_EQ(f[2], QStringLiteral("7"));
    EXPECT_EQ(f.mid(22, 8), QStringList(8, QString()));
    f = fields(evdo);
    EXPECT_EQ(f[2], QStringLiteral("5"));
    EXPECT_EQ(f[7], QStringLiteral("13824"));
    EXPECT_EQ(f[14], QString()); // Ecio empty on EVDO
    f = fields(umts);
    // LAC, CI and RSCP, blank on mode 8, are filled for the UMTS cell at the same indexes 10 to
    // 12. The field count stays fixed and only the contents depend on the mode.
    EXPECT_EQ(f.mid(10, 6), (QStringList{"9340", "28001", "-81", "-70", "-7", "(null)"}));
    // Position block from the end snapshot: time of the snapshot, "1".
    EXPECT_EQ(f[18].size(), 0 + QStringLiteral("0.00000").size());
    // The stored time has whole seconds, so the three digits for the milliseconds are zeros.
    EXPECT_TRUE(f[20].endsWith(QStringLiteral("000")));
    EXPECT_EQ(f[21], QStringLiteral("1"));
}

TEST(RecordLines, RateFieldsAreSentAsBytesPerSecond)
{
    struct Case { const char* stored; const char* sent; };
    // The stored text is read as a whole number and divided by 8, with the remainder dropped
    // toward zero: 804 gives 100, 99.9 is read as 99 and gives 12, and -12 gives -1. Text that is
    // no number, or is empty, counts as 0. A number too large for 32 bits is held at 2147483647,
    // which gives 268435455.
    const Case cases[] = {{"800", "100"}, {"804", "100"}, {"15", "1"}, {"-12", "-1"}, {"", "0"},
                          {"99.9", "12"}, {"7", "0"}, {"abc", "0"}, {"99999999999", "268435455"}};
    PortGuard radio;
    for (const Case& c : cases) {
        const QString stored = QString::fromLatin1(c.stored);
        NQReportHttpRate http;
        // Two different rate fields get the same text, one for each direction, so the rule is seen
        // to hold for both.
        http.setUPMAXRATE(stored);
        http.setDNAVGRATE(stored);
        http.setUPORDN(QStringLiteral("2"));
        const QStringList h = resultFields(http.toReportStr());
        EXPECT_EQ(h[5], QString::fromLatin1(c.sent)) << c.stored;
        EXPECT_EQ(h[8], QString::fromLatin1(c.sent)) << c.stored;
        // A missing rate goes through the same conversion and becomes "0", where other missing
        // values of a record print "(null)".
        EXPECT_EQ(h[6], QStringLiteral("0")); // missing rate
        // This is the last of the line's 45 fields and is sent as stored: the division by 8 would
        // have made it "0".
        EXPECT_EQ(h[44], QStringLiteral("2"));
        NQReportFTP ftp;
        ftp.setDNMAXRATE(stored);
        EXPECT_EQ(resultFields(ftp.toReportStr())[7], QString::fromLatin1(c.sent));
        NQReportMediaRate media;
        media.setMAXFPS(QStringLiteral("30"));
        media.setMINFPS(QStringLiteral("5"));
        media.setRATE(stored);
        const QStringList m = resultFields(media.toReportStr());
        // Fields 6 and 7 read "0" although frame rates of 30 and 5 are set; the rate rule would
        // have turned 30 into 3, so this zero is not a converted value.
        EXPECT_EQ(m[6], QStringLiteral("0"));
        EXPECT_EQ(m[7], QStringLiteral("0"));
        EXPECT_EQ(m[9], QString::fromLatin1(c.sent));
    }
}

TEST(RecordLines, PageLineFieldsAroundTheBlocks)
{
    PortGuard radio;
    NQReportHttp r;
    r.setDESNAME(QStringLiteral("首页"));
    r.setDESURL(QStringLiteral("http://example.test/"));
    r.setDESIP(QStringLiteral("192.0.2.8"));
    r.setSTATE(QStringLiteral("1"));
    r.setPAGEDELAY(QStringLiteral("800"));
    r.setRATE(QStringLiteral("1000"));
    r.setDNSDELAY(QStringLiteral("11"));
    r.setRECVDELAY(QStringLiteral("44"));
    // The text occurs nowhere else in the record, so one search of the whole line proves that this
    // value is left out.
    r.setWEBVIEWDELAY(QStringLiteral("never-sent"));
    r.setAIRDELAY(QStringLiteral("55"));
    r.setWsno(3);
    const QString line = r.toReportStr();
    const QStringList f = resultFields(line);
    EXPECT_EQ(f[3], QStringLiteral("e9a696e9a1b5"));
    // The two delays that were not set hold their places as "(null)". The rate goes out as the
    // stored 1000 here, without the division by 8 that the rate lines apply.
    EXPECT_EQ(f.mid(4, 7), (QStringList{"http://example.test/", "192.0.2.8", "1", "800", "(null)", "(null)", "1000"}));
    // The radio block takes indexes 11 to 39, so the page's remaining delays begin at 40 and the
    // net-IP block follows at 44.
    EXPECT_EQ(f[40], QStringLiteral("11"));
    EXPECT_EQ(f[43], QStringLiteral("44"));
    EXPECT_EQ(f[44], QStringLiteral("3")); // net-IP block starts with wsno
    EXPECT_EQ(f[48], QString());
    EXPECT_EQ(f[49], QStringLiteral("55"));
    EXPECT_FALSE(line.contains(QStringLiteral("never-sent")));
    // SILENCE_HTTP3: the same without the air delay.
    const QStringList old = resultFields(SILENCE_HTTP3().toReportStr(r));
    // The older form is a plain prefix of the newer line, so a field added to the page line
    // anywhere but at its end would shift this one too.
    EXPECT_EQ(old, f.mid(0, 49));
}

TEST(RecordLines, TracerouteFoundPathAndStateNeverSent)
{
    struct Case { const char* list; const char* count; bool found; };
    // Found is one answered hop, whatever the hop count says: a silent path
    // stays silent with a count of 1,000,000,000 or one that is no number.
    const Case cases[] = {{"10.0.0.1,3;*,0;10.0.0.9,7", "30", true}, {"*,0;*,0;*,0", "3", false},
                          {"*,0;*,0", "1000000000", false},     {"", "0", false},
                          {"*,0", "x", false},                   {"*,0;*,0;192.0.2.1,12", "3", true},
                          {"192.0.2.1,12", "255", true}};
    for (const Case& c : cases) {
        NQReportTraceRoute r;
        r.setSKIPLIST(QString::fromLatin1(c.list));
        r.setSKIPCOUNT(QString::fromLatin1(c.count));
        EXPECT_EQ(r.isFoundPath(), c.found) << c.list;
    }
    NQReportTraceRoute missing; // no list at all
    EXPECT_FALSE(missing.isFoundPath());

    // The guard is needed from here on, where a line with its radio block is built; the path
    // checks above work on the record's own values.
    PortGuard radio;
    NQReportTraceRoute r;
    r.setDESURL(QStringLiteral("192.0.2.1"));
    r.setSKIPCOUNT(QStringLiteral("2"));
    // The list is sent exactly as stored, even when it does not have the semicolon form used
    // above.
    r.setSKIPLIST(QStringLiteral("10.0.0.1,*"));
    r.setSTATE(QStringLiteral("state-not-sent"));
    const QString line = r.toReportStr();
    EXPECT_EQ(resultFields(line).mid(4, 3), (QStringList{"192.0.2.1", "2", "10.0.0.1,*"}));
    EXPECT_FALSE(line.contains(QStringLiteral("state-not-sent")));
}

TEST(RecordLines, SpeedTestLineUsesTheBeginAndEndBlocks)
{
    PortGuard radio;
    const int b = radio.snapshot(lteCell());
    const int e = radio.snapshot(umtsCell());
    NQSpeedTestReport r;
    // The speed test line opens with wsno, ahead of the time, so the report time is at index 1 and
    // not 0.
    r.setWsno(0);
    r.setRecTime(QStringLiteral("2015-03-04 05:06:07"));
    r.setBeginSignalId(b);
    r.setEndSignalId(e);
    r.setTSIP(QStringLiteral("http://192.0.2.1/"));
    // This rate is not converted either: it arrives as 123, while the rate rule would have made it
    // 15.
    r.setRATE(QStringLiteral("123"));
    // Where a value is given for both snapshots, the begin value comes first. LAC reads "(null)"
    // for the LTE begin and 9340 for the UMTS end, and the TAC pair is the reverse, 4660 and then
    // "(null)". A value that a generation lacks keeps its place, so the pairs stay aligned.
    const QStringList f = resultFields(r.toReportStr());
    ASSERT_EQ(f.size(), 37);
    EXPECT_EQ(f.mid(0, 7), (QStringList{"0", "20150304050607000", DeviceInfo::getImei(), DeviceInfo::getImsi(),
                                       "http://192.0.2.1/", "0", "123"}));
    // SID, NID, BID of b and e, then the signals: RSRP of the LTE begin,
    // nothing for the UMTS end (mode 2).
    EXPECT_EQ(f.mid(7, 8), (QStringList{"(null)", "(null)", "(null)", "(null)", "(null)", "(null)", "-95", "(null)"}));
    // Cell block: mode of b twice, MCC, MNC, then pairs b/e.
    EXPECT_EQ(f.mid(19, 16), (QStringList{"8", "8", "460", "01", "(null)", "9340", "103", "28001", "4660", "(null)",
                                         "74565", "(null)", "103", "28001", "123", "(null)"}));
    EXPECT_EQ(f[35], QString());
    EXPECT_EQ(f[36], QString());
}

TEST(RecordLines, ComplaintLineReadsTheEndSnapshotByGeneration)
{
    PortGuard radio;
    // The signal level has one slot for 2G and one for 3G, and the slot that does not fit the cell
    // stays empty. LTE uses neither and reports through the RSRP field.
    struct Case { std::optional<QVariantMap> cell; bool evdo; QStringList rscp2g3g; QString ecio; QString rsrp; };
    // Empty and "(null)" are different results here: the Ecio field prints "(null)" for the GSM
    // and LTE cells, but is empty for the EVDO cell, whose level of -88 goes into the 3G slot.
    const Case cases[] = {
        {gsmCell(), false, {"-77", ""}, "(null)", ""},
        {umtsCell(), false, {"", "-81"}, "-7", ""},
        {lteCell(), false, {"", ""}, "(null)", "-95"},
        {cdmaCell(QStringLiteral("13824")), true, {"", "-88"}, "", ""},
    };
    for (const Case& c : cases) {
        const int e = radio.snapshot(c.cell, c.evdo);
        NQFeedbackReport r;
        // The begin id is left unset, so the values checked below can come from the end snapshot
        // alone.
        r.setEndSignalId(e);
        r.setRecTime(QStringLiteral("2015-03-04 05:06:07"));
        r.setTROCLASS(QStringLiteral("信号差"));
        // The time is already in the 17-digit form and is passed on digit for digit, which keeps
        // its 123 milliseconds.
        r.setTROTIME(QStringLiteral("20150304050607123"));
        r.setTRODESC(QStringLiteral("无"));
        const QStringList f = resultFields(r.toReportStr());
        ASSERT_EQ(f.size(), 38);
        EXPECT_EQ(f[1], f[2]);
        EXPECT_EQ(f.mid(12, 2), c.rscp2g3g);
        EXPECT_EQ(f[15], c.ecio);
        EXPECT_EQ(f[21], c.rsrp);
        EXPECT_EQ(f[24], QString());
        // The expected text is made with the records' own hex function; the fixed "e697a0" further
        // down checks that encoding independently.
        EXPECT_EQ(f[25], NQReportClass::hex(QStringLiteral("信号差")));
        EXPECT_EQ(f[26], QString());                             // empty item
        EXPECT_EQ(f[27], QStringLiteral("20150304050607123")); // as stored
        EXPECT_EQ(f[30], QStringLiteral("e697a0"));
        EXPECT_EQ(f[31], DeviceInfo::getMSISDN());
        EXPECT_EQ(f[35], QStringLiteral("1"));
        EXPECT_EQ(f[36], QStringLiteral("1"));
        EXPECT_EQ(f[37], QString());
    }
}

TEST(RecordLines, OpinionLineIsOneHexText)
{
    NQFeedback0Report r;
    r.setCONTENT(QStringLiteral("好"));
    // The labels for phone and mail stay in the text even when nothing was entered for them. The
    // whole text is encoded as one, so the labels are part of the hex.
    EXPECT_EQ(resultFields(r.toReportStr())[3], NQReportClass::hex(QStringLiteral("意见描述:好 联系电话: 邮箱地址:")));
}

TEST(RecordLines, PlanLineCarriesStartModeAndBytesAndStoresNoSnapshot)
{
    PortGuard radio;
    // Network code 01 with LTE technology gives mode 8, while the UMTS cell set below would give
    // mode 2. The 8 in the line therefore shows which of the two sources is used.
    NQRadioFacts facts;
    facts.simNetworkCode = QStringLiteral("01");
    facts.currentTechnology = QStringLiteral("CTRadioAccessTechnologyLTE");
    radio.port->setFacts(facts);
    radio.port->setServingCell(umtsCell()); // live cell data is not used
    NQPlanConfig plan;
    // A plan that has not started prints an empty start time, not "(null)", and a byte count of 0.
    EXPECT_EQ(plan.toReportStr(), QStringLiteral("EX_BTREC\t\t8\t0\t\r\n"));
    plan.setStartTime(QStringLiteral("20150304050607123"));
    // The total is beyond the range of 32 bits, so it must stay a 64-bit number from the setter to
    // the line.
    plan.setTotalRecvAndSend(5000000000LL);
    EXPECT_EQ(plan.toReportStr(), QStringLiteral("EX_BTREC\t20150304050607123\t8\t5000000000\t\r\n"));
    // No snapshot has been taken in this test, so the table is created first to give the count
    // query something to read.
    NQDefaultRadioPort::createSnapshotTable();
    const QString count = QStringLiteral("select count(*) from Signal_DicData");
    const int before = NQDatabase::sharedInstance().rowCount(count);
    // The text is dropped on purpose: what matters is that building the line adds no row to the
    // snapshot table.
    plan.toReportStr();
    EXPECT_EQ(NQDatabase::sharedInstance().rowCount(count), before);
}

TEST(RecordLines, RawFieldsNeverCarryTabsOrLineBreaks)
{
    PortGuard radio;
    // A phone number typed with a TAB and a line break, and a Wi-Fi name
    // with both: each stays one field of one line.
    UserDefaults::standard().setString(QStringLiteral("138\t0013\r\n8000"), DefaultsKeys::PhoneNumber);
    const int b = radio.snapshot(lteCell(), false, {{"SSID", "cafe\tfree\nwifi"}, {"INNERIP", "10.0.0.1\r"}});
    NQReportPing ping;
    ping.setRecTime(QStringLiteral("2015-03-04 05:06:07"));
    ping.setBeginSignalId(b);
    ping.setEndSignalId(b);
    ping.setDESURL(QStringLiteral("192.0.2.1\r\n"));
    ping.commit();
    NQReportPing stored; // the line as the uploader builds it, from the stored row
    // The load goes by the row's id, so the line below is built from what the database holds and
    // not from the object that wrote it.
    stored.moveTosql(QStringLiteral("_id = ?"), {ping._id()});
    ping.remove(); // the other tests of this file share the database
    // The cleaning happens when a line is written. The stored row keeps the TAB and the line
    // break, so code that reads the column directly gets them as well.
    ASSERT_EQ(stored.imsi(), QStringLiteral("138\t0013\r\n8000")); // the row keeps what was typed

    // All three lines are built in this initialiser, while the phone number is still in the
    // defaults. The result line has 42 fields and a tag, hence 43 TABs.
    const struct {
        const char* what;
        QString line;
        int tabs;
        int imsiField; // counted after the tag
    } cases[] = {
        {"result line", stored.toReportStr(), 43, 3},
        {"device header", EX_H3().toString(), 14, 2},
        {"home location", RCITY().toString(), 9, 3},
    };
    // The number is removed as soon as the lines exist, so that later tests do not pick it up.
    UserDefaults::standard().removeObject(DefaultsKeys::PhoneNumber);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.line.count(QLatin1Char('\t')), c.tabs);
        EXPECT_TRUE(c.line.endsWith(QStringLiteral("\r\n")));
        // One carriage return and one line feed in the whole line means that both belong to the
        // line end and none came from a value.
        EXPECT_EQ(c.line.count(QLatin1Char('\r')), 1);
        EXPECT_EQ(c.line.count(QLatin1Char('\n')), 1);
        // The characters are taken out and not replaced by a space: the three pieces 138, 0013 and
        // 8000 join into one number.
        EXPECT_EQ(c.line.split(QLatin1Char('\t')).value(c.imsiField), QStringLiteral("13800138000"));
    }
    const QStringList f = resultFields(cases[0].line);
    EXPECT_EQ(f.value(5), QStringLiteral("192.0.2.1"));
    // Index 12 is the radio block's fourth field, the Wi-Fi name; index 39 below is the inner
    // address, the second field of the net-IP block.
    EXPECT_EQ(f.value(12), QStringLiteral("cafefreewifi"));
    EXPECT_EQ(f.value(39), QStringLiteral("10.0.0.1"));
}
