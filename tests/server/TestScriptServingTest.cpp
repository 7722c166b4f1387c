// The test scripts the stand-in serves: the one named at the moment of each
// request, packed as gzip or zlib as asked, and the default script that is
// also the application's resource configdata.xml.
#include "ServerTestSupport.h"

#include "DefaultContent.h"
#include "TestSupport.h"

#include <QFile>

using namespace plenvix::servertest;
using plenvix::server::Packing;

namespace {

std::string element(const std::string& xml, const std::string& name)
{
    const auto b = xml.find("<" + name + ">");
    const auto e = xml.find("</" + name + ">");
    if (b == std::string::npos || e == std::string::npos)
        return {};
    return xml.substr(b + name.size() + 2, e - b - name.size() - 2);
}

std::string pathOf(const std::string& url)
{
    const auto slash = url.find('/', url.find("//") + 2);
    return slash == std::string::npos ? "/" : url.substr(slash);
}

const std::string kRequest = busiMsg("<BobScriptRequest prov='' city='' opercode='1' ncode='8' />");

using TestScriptServing = StandInFixture;

} // namespace

TEST_F(TestScriptServing, EachRequestNamesTheScriptServedAtThatMoment)
{
    startServer();
    const std::string first = element(postBusiMsg(port, kRequest).body, "BobScriptPath");
    ASSERT_FALSE(first.empty());

    const struct { Packing packing; unsigned char magic; const char* document; } cases[] = {
        {Packing::Zlib, 0x78, "<VedAzor><Active/><!-- zlib --></VedAzor>"},
        {Packing::Gzip, 0x1f, "<VedAzor><Active/><!-- gzip --></VedAzor>"},
    };
    std::string previous = first;
    for (const auto& c : cases) {
        std::string error;
        ASSERT_TRUE(server->serveTestScript(c.document, c.packing, &error)) << error;
        const std::string path = element(postBusiMsg(port, kRequest).body, "BobScriptPath");
        EXPECT_NE(path, previous) << "a new script gets a new address";
        EXPECT_EQ(path, server->baseUrl() + "/files/" + server->testScriptFile());
        const HttpReply file = httpRequest(port, "GET", pathOf(path));
        ASSERT_EQ(file.status, 200);
        ASSERT_FALSE(file.body.empty());
        EXPECT_EQ(static_cast<unsigned char>(file.body[0]), c.magic);
        EXPECT_EQ(inflate(file.body), c.document);
        // The script named before is still there for a download in progress.
        EXPECT_EQ(httpRequest(port, "GET", pathOf(previous)).status, 200);
        previous = path;
    }
}

TEST_F(TestScriptServing, PlainScriptsArePackedAsTheCommandLineSays)
{
    plenvix::server::ServerOptions options;
    options.port = 0;
    options.complaintPort = -1;
    options.dataDir = dataDir;
    options.logRequests = false;
    options.scriptPacking = Packing::Zlib;
    server = std::make_unique<plenvix::server::StandInServer>(options);
    std::string error;
    ASSERT_TRUE(server->start(&error)) << error;
    port = server->port();
    EXPECT_EQ(server->testScriptFile(), "scripts/default.xml.zz");
    const HttpReply file = httpRequest(port, "GET", pathOf(element(postBusiMsg(port, kRequest).body, "BobScriptPath")));
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(static_cast<unsigned char>(file.body[0]), 0x78);
    EXPECT_NE(inflate(file.body).find("<VedAzor>"), std::string::npos);

    QByteArray output;
    EXPECT_EQ(plenvix::test::runCommand(plenvix::test::testServerExecutable(), {"--script-packing", "bzip2"}, 10000, &output), 2);
    EXPECT_TRUE(output.contains("--script-packing"));
}

TEST_F(TestScriptServing, DefaultScriptIsTheApplicationResource)
{
    QFile resource(plenvix::test::sourcePath(QStringLiteral("resources/configdata.xml")));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray expected = resource.readAll();
    EXPECT_EQ(plenvix::server::DefaultContent::testScript("127.0.0.1", "http://127.0.0.1:9901"), expected.toStdString())
        << "regenerate with: plenvix-testserver --print-default-script > resources/configdata.xml";

    QByteArray printed;
    ASSERT_EQ(plenvix::test::runCommand(plenvix::test::testServerExecutable(), {"--print-default-script"}, 10000, &printed), 0);
    EXPECT_EQ(printed, expected);
    ASSERT_EQ(plenvix::test::runCommand(plenvix::test::testServerExecutable(),
                                        {"--print-default-script", "--public-host", "10.1.2.3", "--port", "8080"}, 10000,
                                        &printed), 0);
    EXPECT_TRUE(printed.contains("Dest=\"http://10.1.2.3:8080/www/index.html\""));
    EXPECT_TRUE(printed.contains("IP=\"10.1.2.3\""));
}
