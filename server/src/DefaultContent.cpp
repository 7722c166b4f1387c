/*
 * Builds the sample content in memory: a test script, a list of base stations and a web page. The
 * script is an XML template whose host and base address are filled in on each call, and the
 * station list is generated from a small table through XmlBuilder, also on each call. The page is
 * different: it is built once, on first use, and then shared by its callers. No disk or network is
 * touched here, so the targets named in the script, such as the download and upload paths, have to
 * be served elsewhere under the same names.
 */
#include "DefaultContent.h"

#include "XmlBuilder.h"

namespace plenvix::server {

namespace {

// Item ids: 11-19 on-demand items, 21-29 silent items; customer targets
// start at 1000 on the phone, so these never collide with them. Every test
// type with script items has one on-demand item (FTP and HTTP rate one per
// direction). This is also the application's default script resource
// (resources/configdata.xml = --print-default-script for 127.0.0.1:9901).
const char* const kScriptTemplate = R"XML(<?xml version="1.0" encoding="utf-8"?>
<VedAzor>
  <Active>
    <SilencePing ID="11" Name="本机连通" Count="1" Timeout="3" OneClickTest="1" PackageSize="64" Loop="4">
      <Session DesName="测试服务器" Dest="@HOST@"/>
    </SilencePing>
    <SilenceTraceroute ID="12" Name="本机路由" Count="1" Timeout="3" OneClickTest="1" TTL="30">
      <Session DesName="测试服务器" Dest="@HOST@"/>
    </SilenceTraceroute>
    <SilenceHttp ID="13" Name="测试服务器网页" Count="1" Timeout="30" OneClickTest="1" UAcomment="">
      <Session DesName="测试服务器首页" Dest="@BASE@/www/index.html" OneClickSelected="1"/>
    </SilenceHttp>
    <SilenceHttpRate ID="14" Name="测试服务器下载" Count="1" Timeout="10" OneClickTest="1">
      <Session DesName="下载100MB" Dest="@BASE@/download/104857600" TransMode="1" UploadFileSize="0" HttpHeader=""/>
    </SilenceHttpRate>
    <SilenceHttpRate ID="15" Name="测试服务器上传" Count="1" Timeout="10" OneClickTest="1">
      <Session DesName="上传10MB" Dest="@BASE@/upload" TransMode="2" UploadFileSize="10485760" HttpHeader=""/>
    </SilenceHttpRate>
    <SilenceDns ID="16" Name="本机域名解析" Count="3" Timeout="5" OneClickTest="1">
      <Session DesName="本机名称" Dest="localhost" DnsList="localhost"/>
    </SilenceDns>
    <SilenceFtpRate ID="17" Name="本机FTP下载" Count="1" Timeout="30" OneClickTest="1">
      <Session DesName="FTP下载10MB" IP="@HOST@" Port="2121" Login="plenvix" Password="plenvix" TransMode="1" FileFullPath="/pub/10MB.bin" UploadFileSize="0"/>
    </SilenceFtpRate>
    <SilenceFtpRate ID="18" Name="本机FTP上传" Count="1" Timeout="30" OneClickTest="1">
      <Session DesName="FTP上传10MB" IP="@HOST@" Port="2121" Login="plenvix" Password="plenvix" TransMode="2" FileFullPath="/upload/plenvix-upload.bin" UploadFileSize="10485760"/>
    </SilenceFtpRate>
    <SilenceMedia ID="19" Name="测试服务器视频" Count="1" Timeout="60" OneClickTest="1">
      <Session DesName="示例视频" Dest="@BASE@/files/media/sample.mp4" Duration="30" OneClickSelected="1"/>
    </SilenceMedia>
  </Active>
  <Silence>
    <SilencePing ID="21" Name="后台连通" Count="1" Timeout="3" OneClickTest="0" Cycle="30" PackageSize="64" Loop="4">
      <Session DesName="测试服务器" Dest="@HOST@"/>
    </SilencePing>
    <SilenceHttp ID="23" Name="后台网页" Count="1" Timeout="30" OneClickTest="0" Cycle="30" UAcomment="">
      <Session DesName="测试服务器首页" Dest="@BASE@/www/index.html" OneClickSelected="0"/>
    </SilenceHttp>
  </Silence>
  <Assistant>
    <SilenceHttp opercode="1" delay_3g="8" delay_4g="5" delay_wifi="5"/>
    <SilenceHttpRate opercode="1" dn_3g="512" dn_4g="2048" dn_wifi="2048"/>
    <SilenceMedia opercode="1" rate_3g="300" rate_4g="800" rate_wifi="800"/>
    <SilenceHttp opercode="2" delay_3g="8" delay_4g="5" delay_wifi="5"/>
    <SilenceHttpRate opercode="2" dn_3g="512" dn_4g="2048" dn_wifi="2048"/>
    <SilenceMedia opercode="2" rate_3g="300" rate_4g="800" rate_wifi="800"/>
    <SilenceHttp opercode="3" delay_3g="8" delay_4g="5" delay_wifi="5"/>
    <SilenceHttpRate opercode="3" dn_3g="512" dn_4g="2048" dn_wifi="2048"/>
    <SilenceMedia opercode="3" rate_3g="300" rate_4g="800" rate_wifi="800"/>
  </Assistant>
</VedAzor>
)XML";

// Edits the text in place. The search resumes behind the inserted text, so a replacement that
// contains the searched mark is not expanded again and the loop ends.
void replaceAll(std::string& text, const std::string& what, const std::string& with)
{
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

} // namespace

std::string DefaultContent::testScript(const std::string& host, const std::string& baseUrl)
{
    // A fresh copy for each call, since the replacements change it and the template must keep its
    // marks.
    std::string script = kScriptTemplate;
    replaceAll(script, "@HOST@", XmlBuilder::escape(host));
    replaceAll(script, "@BASE@", XmlBuilder::escape(baseUrl));
    return script;
}

std::string DefaultContent::baseStations()
{
    // Rows below are filled by position, so a field added or moved here shifts the values of every
    // row. Everything is text because it goes into attributes unchanged. An empty string marks an
    // identifier the network kind does not use: the LTE rows leave lac and cellid empty and fill
    // tac, enb, lcell and pci, while the CDMA row fills sid, nid and bid instead.
    struct Cell {
        const char *ncode, *name, *lac, *cellid, *tac, *enb, *lcell, *pci, *sid, *nid, *bid, *bsclass, *lon, *lat,
            *azimuth;
    };
    // A few cells around one city centre, one of each network kind.
    const Cell cells[] = {
        {"1", "示例站GSM", "4301", "12011", "", "", "", "", "", "", "", "2", "116.397128", "39.916527", "0"},
        {"1", "示例站GSM", "4301", "12012", "", "", "", "", "", "", "", "2", "116.397128", "39.916527", "120"},
        {"2", "示例站WCDMA", "4302", "22011", "", "", "", "", "", "", "", "2", "116.401010", "39.912000", "240"},
        {"8", "示例站LTE", "", "", "13001", "501234", "1", "101", "", "", "", "2", "116.390512", "39.910233", "60"},
        {"8", "示例站LTE", "", "", "13001", "501234", "2", "102", "", "", "", "2", "116.390512", "39.910233", "180"},
        {"4", "示例站CDMA", "", "", "", "", "", "", "13824", "1", "3011", "1", "116.405021", "39.920110", "0"},
    };
    XmlBuilder xml;
    xml.setIndent(true);
    // The root carries the same city id as each station below it, both from sampleCityId(), so the
    // two cannot drift apart.
    xml.start("BsList", {{"CITY_ID", sampleCityId()}});
    for (const Cell& c : cells) {
        // One element per cell, with the same set of attributes whatever the network kind.
        // OPERCODE and WAVEWIDTH are the same for all cells and therefore not in the table.
        // CELLNAME is joined from the station name and the azimuth, which tells cells of one
        // station apart: the two GSM rows end in "-0" and "-120".
        xml.empty("Bs", {{"CITY_ID", sampleCityId()},
                         {"OPERCODE", "1"},
                         {"NCODE", c.ncode},
                         {"BTSNAME", c.name},
                         {"LAC", c.lac},
                         {"CELLID", c.cellid},
                         {"L_TAC", c.tac},
                         {"L_ENBID", c.enb},
                         {"L_CELLID", c.lcell},
                         {"L_PCI", c.pci},
                         {"SID", c.sid},
                         {"NID", c.nid},
                         {"BID", c.bid},
                         {"BSCLASS", c.bsclass},
                         {"CELLNAME", std::string(c.name) + "-" + c.azimuth},
                         {"GCJ02_LONGITUDE", c.lon},
                         {"GCJ02_LATITUDE", c.lat},
                         {"AZIMUTH", c.azimuth},
                         {"WAVEWIDTH", "65"}});
    }
    return xml.str();
}

const std::string& DefaultContent::indexPage()
{
    // The reference outlives the temporary pointer returned here, because the static pointer in
    // sharedIndexPage keeps the string alive until the program exits.
    return *sharedIndexPage();
}

std::shared_ptr<const std::string> DefaultContent::sharedIndexPage()
{
    // The initializer runs once, on the first call, and the language makes other threads wait for
    // it. Callers then share one constant string, so a holder of the pointer can keep using the
    // bytes without a copy or a lock.
    static const std::shared_ptr<const std::string> page = [] {
        std::string page = R"HTML(<!DOCTYPE html>
<html lang="zh-CN">
<head><meta charset="utf-8"><title>测试服务器</title></head>
<body>
<h1>测试服务器</h1>
<p>这是本机测试服务器的网页，供网页测试使用。</p>
)HTML";
        // Enough text that the page transfer takes more than one packet.
        for (int i = 1; i <= 200; ++i)
            page += "<p>第" + std::to_string(i) + "段：网络质量测试示例内容，用于测量网页打开时延。</p>\n";
        // Closes the elements opened in the head of the page, so it has to follow the loop. The
        // 200 paragraphs come to about 17,000 bytes in UTF-8, well past the 1,500 bytes of a usual
        // Ethernet frame.
        page += "</body>\n</html>\n";
        // Moved into the shared string, as the local one is not needed after this.
        return std::make_shared<const std::string>(std::move(page));
    }();
    return page;
}

} // namespace plenvix::server
