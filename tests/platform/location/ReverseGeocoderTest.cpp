// The reverse geocoder against a loopback HTTP server: the request it sends,
// the replies it accepts, and every way a reply fails.
#include "platform/foundation/UserDefaults.h"
#include "platform/location/ReverseGeocoder.h"

#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

using plenvix::test::LoopbackHttpServer;
using plenvix::test::spin;
using plenvix::test::waitFor;

namespace {

// A complete, valid answer. The failure cases reuse it with one thing spoilt each, such as the
// HTTP status, the length or the size, so the reason reported must come from that one fault.
const QByteArray kFound =
    R"({"status":0,"province":"北京市","city":"北京市","district":"东城区","street":"东长安街"})";

// Counts both signals instead of keeping flags, so a second report for the same request shows up.
// The waits poll total(), which moves whichever way the request ends.
struct Outcome {
    int successes = 0;
    int failures = 0;
    GeoAddress address;
    QString reason;
    int total() const { return successes + failures; }
};

// The lambdas hold outcome by reference, so it must be alive whenever the geocoder emits. The
// strings are copied into it for checking later.
void observe(ReverseGeocoder& geocoder, Outcome& outcome)
{
    QObject::connect(&geocoder, &ReverseGeocoder::reverseGeocodeSucceeded, [&](const GeoAddress& a) {
        ++outcome.successes;
        outcome.address = a;
    });
    QObject::connect(&geocoder, &ReverseGeocoder::reverseGeocodeFailed, [&](const QString& r) {
        ++outcome.failures;
        outcome.reason = r;
    });
}

} // namespace

TEST(ReverseGeocoder, AsksTheConfiguredEndpointAndReadsTheAddress)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setHandler([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response r;
        r.body = kFound;
        r.pieces = 4; // the body arrives in several pieces and is judged whole
        return r;
    });
    // Has to come before the setString below, which puts the test server's address in place of
    // this default.
    EXPECT_EQ(ReverseGeocoder::endpoint(), QStringLiteral("http://127.0.0.1:9901/geocode"));
    UserDefaults::standard().setString(server.url("/geocode?key=abc"), ReverseGeocoder::AddressSettingKey);

    ReverseGeocoder geocoder;
    Outcome outcome;
    observe(geocoder, outcome);
    ASSERT_TRUE(geocoder.reverseGeocode(39.92133699351021, 116.41036949371029));
    EXPECT_TRUE(geocoder.isBusy());
    ASSERT_TRUE(waitFor([&] { return outcome.total() == 1; }));
    // Leaves time for a second report to arrive before the counts are checked.
    spin(100);
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_FALSE(geocoder.isBusy());
    EXPECT_EQ(outcome.address.province, QStringLiteral("北京市"));
    EXPECT_EQ(outcome.address.city, QStringLiteral("北京市"));
    EXPECT_EQ(outcome.address.district, QStringLiteral("东城区"));
    EXPECT_EQ(outcome.address.street, QStringLiteral("东长安街"));

    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url.path(), QStringLiteral("/geocode"));
    // The configured address already had a query of its own; the coordinates must be added to it,
    // not replace it.
    EXPECT_EQ(request.queryItem("key"), QStringLiteral("abc"));
    // Eight decimals are sent, whatever the input carried: 39.92133699351021 goes out as
    // 39.92133699.
    EXPECT_EQ(request.queryItem("lat"), QStringLiteral("39.92133699"));
    EXPECT_EQ(request.queryItem("lng"), QStringLiteral("116.41036949"));
    EXPECT_EQ(request.queryItem("coordtype"), QStringLiteral("bd09"));
}

TEST(ReverseGeocoder, OneRequestAtATime)
{
    LoopbackHttpServer server;
    server.setHandler([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response r;
        r.body = kFound;
        // Keeps the first request open long enough for the second call to find the geocoder busy.
        r.delayMs = 200;
        return r;
    });
    UserDefaults::standard().setString(server.url("/geocode"), ReverseGeocoder::AddressSettingKey);
    ReverseGeocoder geocoder;
    Outcome outcome;
    observe(geocoder, outcome);
    ASSERT_TRUE(geocoder.reverseGeocode(30.0, 120.0));
    // The refusal is told by the return value alone. No signal follows it, which is why the total
    // below stays at 1 and the server sees one request.
    EXPECT_FALSE(geocoder.reverseGeocode(31.0, 121.0));
    ASSERT_TRUE(waitFor([&] { return outcome.total() == 1; }));
    EXPECT_EQ(outcome.successes, 1);
    EXPECT_EQ(server.requests().size(), 1);
    // Free again once answered.
    ASSERT_TRUE(geocoder.reverseGeocode(31.0, 121.0));
    ASSERT_TRUE(waitFor([&] { return outcome.total() == 2; }));
    EXPECT_EQ(server.requests().size(), 2);

    // A cancelled request reports nothing.
    ASSERT_TRUE(geocoder.reverseGeocode(32.0, 122.0));
    geocoder.cancel();
    EXPECT_FALSE(geocoder.isBusy());
    // Twice the server's 200 ms delay, so an answer to the cancelled request would have come in by
    // now.
    spin(400);
    EXPECT_EQ(outcome.total(), 2);
}

TEST(ReverseGeocoder, FailuresAreReportedOnceAsFailures)
{
    // reasonPart is only a fragment of the expected reason, so the rest of the wording may change.
    struct Case {
        const char* what;
        LoopbackHttpServer::Response response;
        const char* reasonPart;
    };
    auto reply = [](int status, QByteArray body) {
        LoopbackHttpServer::Response r;
        r.status = status;
        r.body = std::move(body);
        return r;
    };
    LoopbackHttpServer::Response silent;
    silent.neverAnswer = true;
    // Spaces before a JSON object are legal, so this reply would parse. Only its length, over
    // 71680 bytes, can make it fail.
    LoopbackHttpServer::Response tooLarge = reply(200, QByteArray(70 * 1024, ' ') + kFound);

    // The cut-off reply stops at byte 30, inside the province's value: 24 bytes lead up to the
    // text, and two characters of three bytes each follow.
    const Case cases[] = {
        {"server error", reply(500, kFound), "HTTP 500"},
        {"not found", reply(404, "no such page"), "HTTP 404"},
        {"garbage", reply(200, "<html>oops</html>"), "not a JSON object"},
        {"cut-off JSON", reply(200, kFound.left(30)), "not a JSON object"},
        {"JSON array", reply(200, "[1,2]"), "not a JSON object"},
        {"no status", reply(200, R"({"province":"a","city":"b"})"), "no status"},
        {"status not zero", reply(200, R"({"status":2,"message":"out of service area"})"),
         "out of service area"},
        {"empty city", reply(200, R"({"status":0,"province":"广东省","city":""})"), "no province or city"},
        {"number as street", reply(200, R"({"status":0,"province":"a","city":"b","street":5})"),
         "not a text"},
        {"too large", tooLarge, "larger than"},
        {"no answer", silent, "no reply within"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackHttpServer server;
        // c is an entry of the table and outlives the server of this round, so holding it by
        // reference is enough.
        server.setHandler([&c](const LoopbackHttpServer::Request&) { return c.response; });
        UserDefaults::standard().setString(server.url("/geocode"), ReverseGeocoder::AddressSettingKey);
        ReverseGeocoder geocoder;
        // Must be set before the request starts. It keeps the silent server's case short, while
        // the other replies come well within it.
        geocoder.setTimeout(500);
        Outcome outcome;
        observe(geocoder, outcome);
        ASSERT_TRUE(geocoder.reverseGeocode(23.0, 113.0));
        ASSERT_TRUE(waitFor([&] { return outcome.total() >= 1; }));
        spin(100);
        EXPECT_EQ(outcome.failures, 1);
        EXPECT_EQ(outcome.successes, 0);
        EXPECT_TRUE(outcome.reason.contains(QLatin1String(c.reasonPart))) << outcome.reason.toStdString();
        EXPECT_FALSE(geocoder.isBusy());
    }
}

TEST(ReverseGeocoder, UnreachableOrUnusableEndpointsFail)
{
    // Nothing listens on this port, so the connection is refused.
    const quint16 closedPort = plenvix::test::freeLoopbackPort();
    const QString endpoints[] = {
        QStringLiteral("http://127.0.0.1:%1/geocode").arg(closedPort),
        QStringLiteral("ftp://127.0.0.1/geocode"),
        QStringLiteral("not an address"),
    };
    for (const QString& endpoint : endpoints) {
        SCOPED_TRACE(endpoint.toStdString());
        UserDefaults::standard().setString(endpoint, ReverseGeocoder::AddressSettingKey);
        ReverseGeocoder geocoder;
        Outcome outcome;
        observe(geocoder, outcome);
        // Even an address that cannot be used gives true here; the failure comes through the
        // signal. A caller must not take true to mean that a request went out.
        ASSERT_TRUE(geocoder.reverseGeocode(23.0, 113.0));
        ASSERT_TRUE(waitFor([&] { return outcome.total() >= 1; }));
        spin(50);
        EXPECT_EQ(outcome.failures, 1);
        EXPECT_EQ(outcome.successes, 0);
        EXPECT_FALSE(geocoder.isBusy());
    }
}
