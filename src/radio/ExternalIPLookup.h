// One look-up of the device's external address at an outside IP-address
// service: an HTTP GET of "/service/getIpInfo2.php?ip=myip" below the
// service's base address (setting "External-IP-Service", else the test
// server stand-in on this machine), whose JSON reply holds the address as
// the text "ip" inside the object "data". The GET (libcurl's easy
// interface, whose module the first GET loads: CurlLibrary) blocks the
// calling thread, a worker, with a time-out, and can be cancelled from
// another thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <atomic>
#include <optional>

class ExternalIPLookup {
public:
    static constexpr const char* Path = "/service/getIpInfo2.php";
    static constexpr const char* Query = "ip=myip";
    static inline const QString DefaultServiceBase = QStringLiteral("http://127.0.0.1:9901");
    // Replies larger than this are not read to the end and count as no reply.
    static constexpr qint64 MaxReplyBytes = 64 * 1024;

    // The full look-up address from the setting (or the default).
    static QUrl serviceUrl();
    static QUrl serviceUrlFor(const QString& base);

    // The reply body, or nothing when no reply body came back (no
    // connection, time-out, cancel, empty or oversized body, no libcurl
    // module).
    static std::optional<QByteArray> fetch(const QUrl& url, int timeoutMs,
                                           const std::atomic<bool>* cancel = nullptr);

    // What a body says: the address text, or nothing when the body is not
    // JSON, has no object "data", or no text "ip" in it.
    static std::optional<QString> addressIn(const QByteArray& body);
};
