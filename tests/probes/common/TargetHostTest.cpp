// The host that every probe takes out of a target's address.
#include "probes/common/NQTargetHost.h"

#include <gtest/gtest.h>

TEST(TargetHost, SchemeUserPortPathAndBracketsAreDropped)
{
    const struct {
        QString dest;
        QString host;
    } cases[] = {
        // As "http://" rows have always been read.
        {"www.example.com", "www.example.com"},
        {"http://www.example.com:8080/a/b?c", "www.example.com"},
        {"http://127.0.0.1/index.html", "127.0.0.1"},
        {"http://10.1.2.3", "10.1.2.3"},
        {"10.0.0.1:53", "10.0.0.1"},
        {"www.example.com:81", "www.example.com"},
        {"www.example.com/path", "www.example.com"},
        {"http://http://h", "h"},
        {"localhost/http://other/", "localhost"},
        // Any other scheme.
        {"https://localhost/file.bin", "localhost"},
        {"https://secure.example.com:8443/", "secure.example.com"},
        {"HTTPS://Host.Example", "Host.Example"},
        {"ftp://files.example.com/pub/10M.rar", "files.example.com"},
        {"https://http://h/x", "h"},
        // IPv6: between the brackets, or whole when written without them.
        {"[::1]", "::1"},
        {"http://[::1]:80/x", "::1"},
        {"https://[2001:db8::5]:8443/file.bin", "2001:db8::5"},
        {"fe80::1", "fe80::1"},
        {"http://2001:db8::7/x", "2001:db8::7"},
        {"[::1", ""},
        // User information, queries and fragments are no part of the host.
        {"http://user@www.example.com/", "www.example.com"},
        {"https://user:pass@www.example.com:99/", "www.example.com"},
        {"http://www.example.com?q=1", "www.example.com"},
        {"www.example.com#top", "www.example.com"},
        // White space around the address.
        {"  www.example.com\r\n", "www.example.com"},
        {"", ""},
        {QString(), ""},
    };
    for (const auto& c : cases) {
        const QString host = NQTargetHost::hostOfDest(c.dest);
        EXPECT_EQ(host, c.host) << c.dest.toStdString();
        EXPECT_FALSE(host.isNull()) << c.dest.toStdString();
    }
}
