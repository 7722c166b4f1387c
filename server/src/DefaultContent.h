// What a fresh stand-in serves without any set-up: the default test script
// (every target on this machine: ping, traceroute and DNS of the stand-in's
// host, its own web page, HTTP download and upload targets, FTP download and
// upload on port 2121 of the host, a video under /files/media/), a sample
// base-station file and the web page that the HTTP page test loads. The
// default script is also the application's resource configdata.xml.
#pragma once

#include <memory>
#include <string>

namespace plenvix::server {

struct DefaultContent {
    // The test script document; host is the address the targets use
    // ("127.0.0.1"), baseUrl the stand-in's own "http://host:port".
    static std::string testScript(const std::string& host, const std::string& baseUrl);
    // The sample base-station document of city id "1".
    static std::string baseStations();
    static const char* sampleCityId() { return "1"; }
    // The page behind "/www/index.html", built once.
    static const std::string& indexPage();
    static std::shared_ptr<const std::string> sharedIndexPage();
};

} // namespace plenvix::server
