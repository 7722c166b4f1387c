// Storing a test script: selection rules, silent rows, thresholds, pruning
// of items the script no longer names, documents that store nothing, and the
// targets a tester adds by hand.
#include "ConfigTestSupport.h"

#include "config/NQDnsConfig.h"
#include "config/NQFtpConfig.h"
#include "config/NQMediaConfig.h"
#include "config/NQHttpConfig.h"
#include "config/NQHttpRateConfig.h"
#include "config/NQPingConfig.h"
#include "config/NQSilenceConfig.h"
#include "config/NQTestScriptReader.h"
#include "config/NQTraceRouteConfig.h"

using Result = NQTestScriptReader::Result;

namespace {

QByteArray script(const char* body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<VedAzor>") + body + "</VedAzor>";
}

const char* kPingItems = R"(
<Active>
  <SilencePing ID="11" Name="ping eleven" Count="1" Timeout="3" OneClickTest="1" PackageSize="64" Loop="4">
    <Session DesName="A" Dest="10.0.0.1"/>
    <Session DesName="B" Dest="10.0.0.2"/>
  </SilencePing>
  <SilencePing ID="12" Name="ping twelve" Count="2" Timeout="5" OneClickTest="0" PackageSize="32" Loop="2">
    <Session DesName="C" Dest="10.0.0.3"/>
  </SilencePing>
</Active>)";

} // namespace

using ScriptStore = ConfigDbTest;

TEST_F(ScriptStore, FirstActiveItemBecomesSelectedAndATesterChoiceSurvives)
{
    ASSERT_EQ(NQTestScriptReader::store(script(kPingItems)), Result::Stored);
    auto all = rows(QStringLiteral("select * from Ping_Config order by _id"));
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(num(all[0], "isSelect"), 1);
    EXPECT_EQ(num(all[1], "isSelect"), 1);
    EXPECT_EQ(num(all[2], "isSelect"), 0);
    EXPECT_EQ(text(all[0], "Name"), QStringLiteral("ping eleven"));
    EXPECT_EQ(text(all[0], "PackageSize"), QStringLiteral("64"));
    EXPECT_EQ(text(all[1], "Dest"), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(num(all[2], "Count"), 2);
    EXPECT_EQ(num(all[2], "Timeout"), 5);
    EXPECT_EQ(num(all[0], "OneClickTest"), 1);
    EXPECT_EQ(num(all[0], "isSilence"), 0);
    EXPECT_EQ(text(all[0], "UAcomment"), QStringLiteral("")) << "only the HTTP page item fills the comment";

    // The tester chooses item 12 on the configuration list.
    NQPingConfig chosen;
    chosen.removeAllSelectFlag();
    chosen.moveToSelectWith(QStringLiteral("WHERE ID = 12"));
    chosen.setIsSelect(1);
    chosen.commit();

    ASSERT_EQ(NQTestScriptReader::store(script(kPingItems)), Result::Stored);
    all = rows(QStringLiteral("select * from Ping_Config order by _id"));
    ASSERT_EQ(all.size(), 3) << "stored again by ID and DesName";
    EXPECT_EQ(num(all[0], "isSelect"), 0);
    EXPECT_EQ(num(all[1], "isSelect"), 0);
    EXPECT_EQ(num(all[2], "isSelect"), 1);
}

TEST_F(ScriptStore, RateItemsAreSelectedPerDirection)
{
    const QByteArray doc = script(R"(
<Active>
  <SilenceHttpRate ID="40" Name="down one"><Session DesName="d1" Dest="http://h/1" TransMode="1"/></SilenceHttpRate>
  <SilenceHttpRate ID="41" Name="down two"><Session DesName="d2" Dest="http://h/2" TransMode="1"/></SilenceHttpRate>
  <SilenceHttpRate ID="42" Name="up one"><Session DesName="u1" Dest="http://h/u" TransMode="2" UploadFileSize="1024"/></SilenceHttpRate>
  <SilenceHttpRate ID="43" Name="no mode"><Session DesName="x" Dest="http://h/x"/></SilenceHttpRate>
  <SilenceFtpRate ID="50" Name="ftp down"><Session DesName="fd" IP="127.0.0.1" Port="21" TransMode="1" FileFullPath="/a/b"/></SilenceFtpRate>
  <SilenceFtpRate ID="51" Name="ftp up"><Session DesName="fu" IP="127.0.0.1" Port="21" TransMode="2" UploadFileSize="10"/></SilenceFtpRate>
</Active>)");
    ASSERT_EQ(NQTestScriptReader::store(doc), Result::Stored);
    const auto rate = rows(QStringLiteral("select ID, isSelect, TransMode, UploadFileSize, HttpHeader from HttpRate_Config order by _id"));
    ASSERT_EQ(rate.size(), 4);
    EXPECT_EQ(num(rate[0], "isSelect"), 1) << "first download item";
    EXPECT_EQ(num(rate[1], "isSelect"), 0);
    EXPECT_EQ(num(rate[2], "isSelect"), 1) << "first upload item";
    EXPECT_EQ(text(rate[2], "UploadFileSize"), QStringLiteral("1024"));
    EXPECT_EQ(text(rate[2], "HttpHeader"), QStringLiteral("(null)"));
    EXPECT_EQ(num(rate[3], "isSelect"), 0) << "no TransMode looks up the upload selection";
    EXPECT_EQ(text(rate[3], "TransMode"), QStringLiteral("(null)"));

    const auto ftp = rows(QStringLiteral("select ID, isSelect, FileFullPath from Ftp_Config order by _id"));
    ASSERT_EQ(ftp.size(), 2);
    EXPECT_EQ(num(ftp[0], "isSelect"), 1);
    EXPECT_EQ(num(ftp[1], "isSelect"), 1);
    EXPECT_EQ(text(ftp[0], "FileFullPath"), QStringLiteral("/a/b"));

    // The tester picks the second download item: the upload choice stays.
    NQHttpRateConfig list;
    list.removeAllSelectFlagWithParm(QStringLiteral("isSilence=0 AND TransMode = 1"));
    list.moveToSelectWith(QStringLiteral("WHERE ID = 41"));
    list.setIsSelect(1);
    list.commit();
    ASSERT_EQ(NQTestScriptReader::store(doc), Result::Stored);
    EXPECT_EQ(count(QStringLiteral("select isSelect from HttpRate_Config where ID=41")), 1);
    EXPECT_EQ(count(QStringLiteral("select isSelect from HttpRate_Config where ID=40")), 0);
    EXPECT_EQ(count(QStringLiteral("select isSelect from HttpRate_Config where ID=42")), 1);
}

TEST_F(ScriptStore, SilentRowsCarryTheirCycleAndAreNeverSelected)
{
    const QByteArray doc = script(R"(
<Active>
  <SilenceHttp ID="20" Name="pages" Count="1" Timeout="30" OneClickTest="1" Cycle="15" UAcomment="ua-text">
    <Session DesName="home" Dest="http://127.0.0.1/" OneClickSelected="1"/>
    <Session DesName="news" Dest="http://127.0.0.1/news" OneClickSelected="0"/>
  </SilenceHttp>
</Active>
<Silence>
  <SilenceHttp ID="21" Name="silent pages" Cycle="30">
    <Session DesName="home" Dest="http://127.0.0.1/"/>
  </SilenceHttp>
  <SilenceHttp ID="20" Name="pages again" Cycle="45">
    <Session DesName="news" Dest="http://127.0.0.1/news2"/>
  </SilenceHttp>
</Silence>)");
    ASSERT_EQ(NQTestScriptReader::store(doc), Result::Stored);
    const auto all = rows(QStringLiteral("select * from Http_Config order by _id"));
    ASSERT_EQ(all.size(), 3) << "item 20 / news in both groups is one row";
    EXPECT_EQ(num(all[0], "Cycle"), 0) << "active rows have no cycle";
    EXPECT_EQ(num(all[0], "isSelect"), 1);
    EXPECT_EQ(num(all[0], "OneClickSelected"), 1);
    EXPECT_EQ(text(all[0], "UAcomment"), QStringLiteral("ua-text"));
    // The silent copy of 20/news was stored last and decides every column.
    EXPECT_EQ(num(all[1], "isSilence"), 1);
    EXPECT_EQ(num(all[1], "isSelect"), 0);
    EXPECT_EQ(num(all[1], "Cycle"), 45);
    EXPECT_EQ(text(all[1], "Dest"), QStringLiteral("http://127.0.0.1/news2"));
    EXPECT_EQ(text(all[1], "Name"), QStringLiteral("pages again"));
    EXPECT_EQ(text(all[1], "UAcomment"), QStringLiteral("(null)"));
    EXPECT_EQ(num(all[2], "isSilence"), 1);
    EXPECT_EQ(num(all[2], "Cycle"), 30);
    EXPECT_EQ(num(all[2], "isSelect"), 0);

    // A server target the tester had ticked is stored again unticked.
    NQDatabase::sharedInstance().execSql(QStringLiteral("update Http_Config set customerSelected=1"));
    ASSERT_EQ(NQTestScriptReader::store(doc), Result::Stored);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Http_Config where customerSelected=1")), 0);
}

TEST_F(ScriptStore, ThresholdsAreStoredPerOperatorCode)
{
    const QByteArray doc = script(R"(
<Assistant>
  <SilenceHttp opercode="1" delay_3g="8" delay_4g="5.5" delay_wifi="3"/>
  <SilenceHttp opercode="1" delay_3g="9" delay_4g="6"/>
  <SilenceHttp opercode="3" delay_3g="10" delay_4g="7" delay_wifi="4"/>
  <SilenceHttpRate opercode="1" dn_3g="500" dn_4g="2000" dn_wifi="1000"/>
  <SilenceMedia opercode="2" rate_3g="300" rate_4g="800" rate_wifi="600"/>
  <SilencePing opercode="1" delay_3g="1"/>
</Assistant>)");
    ASSERT_EQ(NQTestScriptReader::store(doc), Result::Stored);
    const auto http = rows(QStringLiteral("select * from Http_Assistant order by _id"));
    ASSERT_EQ(http.size(), 2);
    EXPECT_EQ(num(http[0], "opercode"), 1);
    EXPECT_EQ(num(http[0], "delay_3g"), 9) << "the second item of an operator code wins";
    EXPECT_EQ(num(http[0], "delay_4g"), 6);
    EXPECT_EQ(num(http[0], "delay_wifi"), 0) << "a missing threshold is 0";
    EXPECT_EQ(num(http[1], "opercode"), 3);
    EXPECT_EQ(count(QStringLiteral("select dn_4g from HttpRate_Assistant where opercode=1")), 2000);
    EXPECT_EQ(count(QStringLiteral("select rate_wifi from Media_Assistant where opercode=2")), 600);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Ping_Config")), 0);

    ASSERT_EQ(NQTestScriptReader::store(script(R"(<Assistant><SilenceHttp opercode="3" delay_3g="5.5"/></Assistant>)")),
              Result::Stored);
    EXPECT_EQ(count(QStringLiteral("select delay_3g from Http_Assistant where opercode=3")), 5);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Http_Assistant")), 2) << "thresholds are never pruned";
}

TEST_F(ScriptStore, PruningRemovesServerRowsOfItemsNoLongerNamedInAnyType)
{
    ASSERT_EQ(NQTestScriptReader::store(script(R"(
<Active>
  <SilencePing ID="11" Name="p11"><Session DesName="A" Dest="a"/></SilencePing>
  <SilencePing ID="12" Name="p12"><Session DesName="C" Dest="c"/></SilencePing>
  <SilenceHttp ID="13" Name="h13"><Session DesName="H" Dest="http://h/"/></SilenceHttp>
  <SilenceTraceroute ID="14" Name="t14" TTL="30"><Session DesName="T" Dest="t"/></SilenceTraceroute>
</Active>
<Assistant><SilenceHttp opercode="1" delay_3g="8"/></Assistant>)")),
              Result::Stored);
    NQSilenceConfig customer;
    customer.addCustomerPing({{QStringLiteral("Dest"), QStringLiteral("192.0.2.1")}, {QStringLiteral("Timeout"), QStringLiteral("5")}});
    ASSERT_EQ(count(QStringLiteral("select count(*) from Ping_Config")), 3);

    // Item 12 is now only a DNS item: the ping rows of 12 survive. Item 13
    // and 14 are gone in every table; the customer target stays.
    ASSERT_EQ(NQTestScriptReader::store(script(R"(
<Active>
  <SilencePing ID="11" Name="p11"><Session DesName="A2" Dest="a2"/></SilencePing>
  <SilenceDns ID="12" Name="d12"><Session DesName="D" Dest="example.org" DnsList="x"/></SilenceDns>
</Active>)")),
              Result::Stored);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Ping_Config where ID=11")), 2)
        << "a target the item no longer lists stays under its surviving id";
    EXPECT_EQ(count(QStringLiteral("select count(*) from Ping_Config where ID=12")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Ping_Config where isCustomer=1")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Http_Config")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TraceRoute_Config")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Dns_Config")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Http_Assistant")), 1);

    // An unknown item name is not stored, but its id keeps rows alive.
    ASSERT_EQ(NQTestScriptReader::store(script(R"(<Active><SilenceVoice ID="11"/></Active>)")), Result::Stored);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Ping_Config where ID=11")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Ping_Config where ID=12")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Dns_Config")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Ping_Config where isCustomer=1")), 1);

    // An Assistant item (no ID) lets rows of item 0 survive.
    NQDatabase::sharedInstance().execSql(QStringLiteral("update Ping_Config set ID=0 where ID=11"));
    ASSERT_EQ(NQTestScriptReader::store(script(R"(<Assistant><SilenceMedia opercode="1"/></Assistant>)")), Result::Stored);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Ping_Config where ID=0")), 2);
    ASSERT_EQ(NQTestScriptReader::store(script("<Active/>")), Result::Stored);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Ping_Config")), 1) << "only the customer target is left";
}

TEST_F(ScriptStore, ElementsOutsideTheirPlaceFollowTheReaderRules)
{
    ASSERT_EQ(NQTestScriptReader::store(script(R"(
<SilencePing ID="1" Name="before groups"><Session DesName="early" Dest="e"/></SilencePing>
<Active>
  <Session DesName="orphan" Dest="o"/>
  <SilenceDns ID="2" Name="dns"></SilenceDns>
  <Session DesName="after end tag" Dest="x.example"/>
</Active>
<SilencePing ID="3" Name="between groups"><Session DesName="lost" Dest="l"/></SilencePing>
<Assistant>
  <SilenceHttp opercode="2" delay_3g="6"><Session DesName="inside" Dest="http://i/"/></SilenceHttp>
</Assistant>)")),
              Result::Stored);
    const auto ping = rows(QStringLiteral("select * from Ping_Config"));
    ASSERT_EQ(ping.size(), 1);
    EXPECT_EQ(text(ping[0], "DesName"), QStringLiteral("early"));
    EXPECT_EQ(num(ping[0], "isSilence"), 0);
    EXPECT_EQ(num(ping[0], "isSelect"), 1);

    const auto dns = rows(QStringLiteral("select * from Dns_Config"));
    ASSERT_EQ(dns.size(), 1) << "the Session before the first item stores nothing";
    EXPECT_EQ(text(dns[0], "DesName"), QStringLiteral("after end tag"));
    EXPECT_EQ(num(dns[0], "ID"), 2);

    const auto http = rows(QStringLiteral("select * from Http_Config"));
    ASSERT_EQ(http.size(), 1);
    EXPECT_EQ(num(http[0], "isSilence"), 1);
    EXPECT_EQ(num(http[0], "ID"), 0);
    EXPECT_EQ(text(http[0], "Name"), QStringLiteral("(null)"));
    EXPECT_EQ(count(QStringLiteral("select delay_3g from Http_Assistant where opercode=2")), 6);
}

TEST_F(ScriptStore, BytesThatAreNoScriptDocumentLeaveTheConfigurationAsItWas)
{
    ASSERT_EQ(NQTestScriptReader::store(script(kPingItems)), Result::Stored);
    const auto before = rows(QStringLiteral("select * from Ping_Config order by _id"));

    const QByteArray replacement = script(R"(
<Active><SilenceDns ID="99" Name="new"><Session DesName="n" Dest="n.example"/></SilenceDns></Active>)");
    const struct { const char* what; QByteArray bytes; } cases[] = {
        {"empty", QByteArray()},
        {"cut short", replacement.left(replacement.size() - 30)},
        {"cut before the root ends", replacement.left(replacement.indexOf("</VedAzor>"))},
        {"plain text", "this is not xml"},
        {"an error page", "<html><body><h1>404</h1><p>gone</body></html>"},
        {"two roots", replacement + "<VedAzor/>"},
        {"unescaped ampersand", script(R"(<Active><SilenceDns ID="99" Name="a & b"><Session DesName="n"/></SilenceDns></Active>)")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NQTestScriptReader::store(c.bytes), Result::NotXml) << c.what;
        EXPECT_EQ(rows(QStringLiteral("select * from Ping_Config order by _id")), before) << c.what;
        EXPECT_EQ(count(QStringLiteral("select count(*) from Dns_Config")), 0) << c.what;
    }

    // Well-formed documents with another root are no script, whatever they
    // hold: a login page, a server's answer, a script inside another root.
    const struct { const char* what; QByteArray bytes; } others[] = {
        {"another root", R"(<Script><Active><SilenceDns ID="99" Name="new"><Session DesName="n"/></SilenceDns></Active></Script>)"},
        {"an XHTML page", R"(<?xml version="1.0" encoding="utf-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>WLAN</title></head><body><form action="/login"/></body></html>)"},
        {"a BusiMsg answer", R"(<?xml version="1.0" encoding="utf-8"?><BusiMsg><StatusCode>200</StatusCode></BusiMsg>)"},
        {"a script inside a BusiMsg", "<BusiMsg>" + replacement.mid(replacement.indexOf("<VedAzor>")) + "</BusiMsg>"},
    };
    for (const auto& c : others) {
        EXPECT_EQ(NQTestScriptReader::store(c.bytes), Result::NotScript) << c.what;
        EXPECT_EQ(rows(QStringLiteral("select * from Ping_Config order by _id")), before) << c.what;
        EXPECT_EQ(count(QStringLiteral("select count(*) from Dns_Config")), 0) << c.what;
    }
}

TEST_F(ScriptStore, NamesWithQuotesAndEntitiesAreStoredIntact)
{
    const QByteArray doc = script(R"(
<Active>
  <SilencePing ID="7" Name="O'Neil &amp; &quot;Co&quot; 测试" PackageSize="64">
    <Session DesName="it's &lt;here&gt;" Dest="127.0.0.1"/>
  </SilencePing>
</Active>)");
    ASSERT_EQ(NQTestScriptReader::store(doc), Result::Stored);
    ASSERT_EQ(NQTestScriptReader::store(doc), Result::Stored);
    const auto all = rows(QStringLiteral("select * from Ping_Config"));
    ASSERT_EQ(all.size(), 1) << "found again by its quoted key";
    EXPECT_EQ(text(all[0], "Name"), QStringLiteral("O'Neil & \"Co\" 测试"));
    EXPECT_EQ(text(all[0], "DesName"), QStringLiteral("it's <here>"));
}

TEST_F(ScriptStore, CustomerTargetsGetIdsFromAThousandAcrossTypes)
{
    auto values = [](const char* dest) {
        return QVariantMap{{QStringLiteral("Dest"), QString::fromUtf8(dest)}, {QStringLiteral("Timeout"), QStringLiteral("7")},
                           {QStringLiteral("PackageSize"), QStringLiteral("56")}, {QStringLiteral("Loop"), QStringLiteral("3")},
                           {QStringLiteral("TTL"), QStringLiteral("20")}};
    };
    NQSilenceConfig store;
    EXPECT_EQ(NQSilenceConfig::getCustomerID(3, QStringLiteral("a.example")), 1000);
    store.addCustomerPing(values("a.example"));
    store.addCustomerDns(values("b.example"));
    EXPECT_EQ(count(QStringLiteral("select ID from Dns_Config where isCustomer=1")), 1001);
    store.addCustomerPing(values("c.example"));
    EXPECT_EQ(count(QStringLiteral("select ID from Ping_Config where Dest='c.example'")), 1002);
    store.addCustomerPing(values("a.example"));
    store.addCustomerTraceRoute(values("a.example"));

    const auto ping = rows(QStringLiteral("select * from Ping_Config order by _id"));
    ASSERT_EQ(ping.size(), 2) << "an address entered again keeps its id and row";
    EXPECT_EQ(num(ping[0], "ID"), 1000);
    EXPECT_EQ(num(ping[0], "customerSelected"), 1) << "the re-entered target is the chosen one";
    EXPECT_EQ(num(ping[1], "customerSelected"), 0);
    EXPECT_EQ(text(ping[0], "Name"), QStringLiteral("a.example"));
    EXPECT_EQ(text(ping[0], "DesName"), QStringLiteral("a.example"));
    EXPECT_EQ(num(ping[0], "Count"), 1);
    EXPECT_EQ(num(ping[0], "Timeout"), 7);
    EXPECT_EQ(text(ping[0], "PackageSize"), QStringLiteral("56"));
    EXPECT_EQ(text(ping[0], "Loop"), QStringLiteral("3"));
    EXPECT_EQ(num(ping[0], "isCustomer"), 1);
    EXPECT_EQ(num(ping[0], "isSelect"), 0);
    EXPECT_EQ(num(ping[0], "isSilence"), 0);
    EXPECT_EQ(count(QStringLiteral("select ID from TraceRoute_Config where isCustomer=1")), 1003);
    EXPECT_EQ(count(QStringLiteral("select TTL from TraceRoute_Config")), 20);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Dns_Config where DnsList=''")), 1);

    // A server item that uses the next id: the customer target goes past it
    // and never overwrites the server row.
    ASSERT_EQ(NQTestScriptReader::store(script(R"(
<Active><SilencePing ID="1004" Name="server"><Session DesName="S" Dest="s.example"/></SilencePing></Active>)")),
              Result::Stored);
    store.addCustomerPing(values("d.example"));
    EXPECT_EQ(count(QStringLiteral("select ID from Ping_Config where Dest='d.example'")), 1005);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Ping_Config where ID=1004 and Dest='s.example' and isCustomer=0")), 1);

    // The customer run loads the chosen customer target.
    NQPingConfig first;
    first.moveToSelectWith(QStringLiteral("WHERE isCustomer = 1 AND customerSelected = 1"));
    EXPECT_EQ(first.Dest(), QStringLiteral("d.example"));
    EXPECT_EQ(first.getActiveSessionArray(first.ID()).size(), 1);
}

// Every numeric value of a target is held to its range where the script is
// read: above the range it is clamped and the bound is what is stored (and
// so what runs and what the report carries); below it, or no whole number,
// the target row is refused and nothing of it is stored.
TEST_F(ScriptStore, ValuesOutOfRangeAreClampedOrTheirRowRefused)
{
    struct Case {
        const char* what;
        const char* item;
        const char* table;
        const char* column;
        const char* stored; // nullptr: the row is refused
    };
    const Case cases[] = {
        {"TTL above 255", R"(<SilenceTraceroute ID="1" Name="t" TTL="1000000000"><Session DesName="T" Dest="t"/></SilenceTraceroute>)",
         "TraceRoute_Config", "TTL", "255"},
        {"TTL 0", R"(<SilenceTraceroute ID="1" Name="t" TTL="0"><Session DesName="T" Dest="t"/></SilenceTraceroute>)",
         "TraceRoute_Config", "TTL", nullptr},
        {"ping size of twenty digits",
         R"(<SilencePing ID="1" Name="p" PackageSize="99999999999999999999" Loop="4"><Session DesName="P" Dest="p"/></SilencePing>)",
         "Ping_Config", "PackageSize", "65507"},
        {"ping size -100", R"(<SilencePing ID="1" Name="p" PackageSize="-100" Loop="4"><Session DesName="P" Dest="p"/></SilencePing>)",
         "Ping_Config", "PackageSize", nullptr},
        {"ping size not a number", R"(<SilencePing ID="1" Name="p" PackageSize="64b" Loop="4"><Session DesName="P" Dest="p"/></SilencePing>)",
         "Ping_Config", "PackageSize", nullptr},
        {"Loop -5", R"(<SilencePing ID="1" Name="p" PackageSize="64" Loop="-5"><Session DesName="P" Dest="p"/></SilencePing>)",
         "Ping_Config", "Loop", nullptr},
        {"Loop 10^9", R"(<SilencePing ID="1" Name="p" PackageSize="64" Loop="1000000000"><Session DesName="P" Dest="p"/></SilencePing>)",
         "Ping_Config", "Loop", "1000"},
        {"upload size -10",
         R"(<SilenceHttpRate ID="1" Name="u"><Session DesName="U" Dest="http://h/u" TransMode="2" UploadFileSize="-10"/></SilenceHttpRate>)",
         "HttpRate_Config", "UploadFileSize", nullptr},
        {"upload size of a terabyte",
         R"(<SilenceHttpRate ID="1" Name="u"><Session DesName="U" Dest="http://h/u" TransMode="2" UploadFileSize="1099511627776"/></SilenceHttpRate>)",
         "HttpRate_Config", "UploadFileSize", "1073741824"},
        {"download Timeout -10",
         R"(<SilenceHttpRate ID="1" Name="d" Timeout="-10"><Session DesName="D" Dest="http://h/d" TransMode="1"/></SilenceHttpRate>)",
         "HttpRate_Config", "Timeout", nullptr},
        {"page Timeout of a million seconds",
         R"(<SilenceHttp ID="1" Name="h" Timeout="1000000"><Session DesName="H" Dest="http://h/"/></SilenceHttp>)",
         "Http_Config", "Timeout", "3600"},
        {"DNS Count 0", R"(<SilenceDns ID="1" Name="d" Count="0"><Session DesName="D" Dest="d.example"/></SilenceDns>)",
         "Dns_Config", "Count", nullptr},
        {"FTP port 70000",
         R"(<SilenceFtpRate ID="1" Name="f"><Session DesName="F" IP="127.0.0.1" Port="70000" TransMode="1"/></SilenceFtpRate>)",
         "Ftp_Config", "Port", nullptr},
        {"video Duration 99999",
         R"(<SilenceMedia ID="1" Name="m"><Session DesName="M" Dest="http://h/v" Duration="99999"/></SilenceMedia>)",
         "Media_Config", "Duration", "3600"},
        {"values in range are kept",
         R"(<SilencePing ID="1" Name="p" Count="1" Timeout="3" PackageSize=" 0" Loop="+4"><Session DesName="P" Dest="p"/></SilencePing>)",
         "Ping_Config", "PackageSize", "0"},
    };
    // Every table exists from the start, so each case begins with all empty.
    NQPingConfig ping;
    NQTraceRouteConfig trace;
    NQHttpRateConfig rate;
    NQHttpConfig page;
    NQDnsConfig dns;
    NQFtpConfig ftp;
    NQMediaConfig media;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* table : {"Ping_Config", "TraceRoute_Config", "HttpRate_Config", "Http_Config", "Dns_Config",
                                  "Ftp_Config", "Media_Config"})
            NQDatabase::sharedInstance().execSql(QStringLiteral("delete from %1").arg(QString::fromLatin1(table)));
        ASSERT_EQ(NQTestScriptReader::store(script((std::string("<Active>") + c.item + "</Active>").c_str())),
                  Result::Stored);
        const auto stored = rows(QStringLiteral("select cast(%1 as text) as v from %2")
                                     .arg(QString::fromLatin1(c.column), QString::fromLatin1(c.table)));
        if (!c.stored) {
            EXPECT_TRUE(stored.isEmpty()) << "refused, yet stored as " << text(stored.value(0), "v").toStdString();
            continue;
        }
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(text(stored[0], "v"), QString::fromLatin1(c.stored));
    }
    // A refused row of an item does not keep its well-formed sibling out.
    ASSERT_EQ(NQTestScriptReader::store(script(R"(<Active>
  <SilenceHttpRate ID="5" Name="up"><Session DesName="bad" Dest="http://h/1" TransMode="2" UploadFileSize="-1"/>
    <Session DesName="good" Dest="http://h/2" TransMode="2" UploadFileSize="1024"/></SilenceHttpRate></Active>)")),
              Result::Stored);
    EXPECT_EQ(rows(QStringLiteral("select DesName from HttpRate_Config where ID=5")).size(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from HttpRate_Config where DesName='good'")), 1);
}

// A comment that goes into a User-Agent header is stored without line ends
// or other control characters.
TEST_F(ScriptStore, CommentsAndFtpAccountsAreStoredWithoutControlCharacters)
{
    ASSERT_EQ(NQTestScriptReader::store(script(R"(<Active>
  <SilenceHttp ID="1" Name="h" UAcomment="tester&#13;&#10;X-Injected: 1&#9;end"><Session DesName="H" Dest="http://h/"/></SilenceHttp>
  <SilenceFtpRate ID="2" Name="f"><Session DesName="F" IP="127.0.0.1" Port="21" TransMode="1" Login="user&#13;&#10;DELE x" Password="pw" FileFullPath="/a&#10;b"/></SilenceFtpRate>
</Active>)")),
              Result::Stored);
    EXPECT_EQ(text(rows(QStringLiteral("select UAcomment from Http_Config")).value(0), "UAcomment"),
              QStringLiteral("testerX-Injected: 1end"));
    const auto ftp = rows(QStringLiteral("select Login, FileFullPath from Ftp_Config"));
    ASSERT_EQ(ftp.size(), 1);
    EXPECT_EQ(text(ftp[0], "Login"), QStringLiteral("userDELE x"));
    EXPECT_EQ(text(ftp[0], "FileFullPath"), QStringLiteral("/ab"));
}

// A tester's own target is held to the same ranges: a value below its range
// stores nothing (and leaves the chosen target as it was), one above it is
// stored as the bound.
TEST_F(ScriptStore, CustomerTargetsAreHeldToTheSameRanges)
{
    NQSilenceConfig store;
    const QVariantMap good{{QStringLiteral("Dest"), QStringLiteral("a.example")}, {QStringLiteral("Timeout"), QStringLiteral("3")},
                           {QStringLiteral("PackageSize"), QStringLiteral("64")}, {QStringLiteral("Loop"), QStringLiteral("3")}};
    ASSERT_TRUE(store.addCustomerPing(good));
    QVariantMap negative = good;
    negative.insert(QStringLiteral("Dest"), QStringLiteral("b.example"));
    negative.insert(QStringLiteral("Loop"), QStringLiteral("-5"));
    EXPECT_FALSE(store.addCustomerPing(negative));
    EXPECT_EQ(count(QStringLiteral("select count(*) from Ping_Config where Dest='b.example'")), 0);
    EXPECT_EQ(count(QStringLiteral("select customerSelected from Ping_Config where Dest='a.example'")), 1);

    EXPECT_FALSE(store.addCustomerTraceRoute({{QStringLiteral("Dest"), QStringLiteral("t.example")},
                                              {QStringLiteral("TTL"), QStringLiteral("abc")}}));
    EXPECT_TRUE(store.addCustomerTraceRoute({{QStringLiteral("Dest"), QStringLiteral("t.example")},
                                             {QStringLiteral("TTL"), QStringLiteral("1000")},
                                             {QStringLiteral("Timeout"), QStringLiteral("3")}}));
    EXPECT_EQ(text(rows(QStringLiteral("select TTL from TraceRoute_Config")).value(0), "TTL"), QStringLiteral("255"));
    EXPECT_FALSE(store.addCustomerDns({{QStringLiteral("Dest"), QStringLiteral("d.example")},
                                       {QStringLiteral("Timeout"), QStringLiteral("-10")}}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from Dns_Config")), 0);
}

TEST_F(ScriptStore, TextsOfMegabytesAreStoredCapped)
{
    // A script whose target name is 7 MB long, whose address and comment
    // are long too; one name ends in characters outside the basic plane,
    // which the cap must not cut in half.
    const QByteArray hugeName(7 * 1024 * 1024, 'n');
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(NQDbTableClass::MaxStoredTextChars); // two units each
    const QByteArray doc = script(QByteArray("<Active><SilencePing ID=\"11\" Name=\"p\" Count=\"1\" Timeout=\"3\" "
                                             "OneClickTest=\"1\" PackageSize=\"64\" Loop=\"1\">"
                                             "<Session DesName=\"")
                                  + hugeName + "\" Dest=\"" + QByteArray(40000, 'd') + "\"/>"
                                  + "<Session DesName=\"x" + emoji.toUtf8() + "\" Dest=\"10.0.0.9\"/>"
                                  + "</SilencePing></Active>");
    ASSERT_EQ(NQTestScriptReader::store(doc), Result::Stored);
    const auto all = rows(QStringLiteral("select * from Ping_Config order by _id"));
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(text(all[0], "DesName"), QString(NQDbTableClass::MaxStoredTextChars, QLatin1Char('n')));
    EXPECT_EQ(text(all[0], "Dest").size(), NQDbTableClass::MaxStoredTextChars);
    // "x" and then whole pairs: the pair that would be cut is left out.
    const QString capped = text(all[1], "DesName");
    EXPECT_EQ(capped.size(), NQDbTableClass::MaxStoredTextChars - 1);
    EXPECT_FALSE(capped.back().isHighSurrogate());
    EXPECT_EQ(capped.toUtf8().size(), 1 + (NQDbTableClass::MaxStoredTextChars - 2) / 2 * 4);

    // Storing the same script again finds the capped rows by their key.
    ASSERT_EQ(NQTestScriptReader::store(doc), Result::Stored);
    EXPECT_EQ(rows(QStringLiteral("select * from Ping_Config")).size(), 2);
}
