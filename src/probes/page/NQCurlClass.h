// One web-page fetch over libcurl, timed: name lookup, connect, send (up to
// the first byte), receive, with the address connected to, the size and the
// average speed. The body goes to "curl.html" in the documents folder, where
// the page screen shows it after the test. The transfer is bounded (10 s to
// connect, 10 s in all), plus a separate name lookup of up to 5 s (below).
//
// Two ways to run it:
//   - httpCurlWithURLString() / httpCurl(): on the calling thread, which
//     waits; the delegate gets the result before the call returns (a worker
//     thread, a command-line tool);
//   - httpCurlInBackground(): on a thread of its own, so that the window's
//     thread never waits; the delegate gets the result later, on the main
//     thread. stop() (or destroying the object) ends a running transfer
//     within a few milliseconds and joins its thread; its result then
//     reaches nobody.
//
// Result of a finished transfer (an HTTP error status included), all texts:
//   "DNSDELAY" "CONNDELAY" "SENDDELAY" "RECVDELAY" "PACKETDELAY" "PAGEDELAY"
//   (milliseconds, each difference floored), "DESIP", "PAGESIZE" (bytes),
//   "RATE" (bytes per second), "STATE" "1".
// When libcurl's name lookup took under 1 ms (an address, /etc/hosts or a
// cached name), the host is looked up once more with NQDNSResolve and that
// delay stands in for the lookup and is added to "PACKETDELAY" and
// "PAGEDELAY". In a background fetch a stop also ends that lookup's wait at
// once (the call's cancel descriptor), so the stop never waits for a silent
// name server.
// Any transfer error gives {"STATE": "0"}, with libcurl's text of the
// failure under "info" when it gave one (not after a stop). A fetch that cannot be
// tried says why besides (the keys of NQCannotRun, with "STATE" "0"): an
// empty address or one that does not parse (or names a scheme and no
// host), a "curl.html" that cannot be
// opened for writing, no libcurl.
//
// The easy handle lives from construction to stop() or destruction,
// whichever comes first; after stop() a fetch reports {"STATE": "0"}.
// The first construction in a process loads libcurl's module
// (CurlLibrary); without it there is no handle (the reason is logged) and
// every fetch reports the missing module. The transfer runs on libcurl's
// multi interface, driven as libcurl's own blocking call drives it, so the
// times are the same; a stop wakes its wait at once.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <memory>

#include "probes/common/OffThreadCall.h"

class NQCurlClass;

// The fetch's receiver. Every operation has an empty default.
class NQCurlClassDelegate {
public:
    virtual ~NQCurlClassDelegate() = default;
    virtual void NQCurlClassFinishDic(NQCurlClass* curl, const QVariantMap& dic) {}
};

class NQCurlClass {
public:
    // Times of one transfer as libcurl reports them, seconds from its start.
    struct Timings {
        double nameLookup = 0;
        double connect = 0;
        double preTransfer = 0;
        double startTransfer = 0;
        double total = 0;
        double sizeDownload = 0;  // bytes
        double speedDownload = 0; // bytes per second
        QString primaryIp;
    };

    // How another thread ends a running transfer (NQCurlClass.cpp).
    struct Abort;

    static constexpr long ConnectTimeOutSeconds = 10;
    static constexpr long TransferTimeOutSeconds = 10;
    // The comment used when none is given: 16 characters, upper-case
    // letters and digits in turn.
    static constexpr const char* DefaultComment = "P7L3X9N2V4Q8R6T5";

    NQCurlClass();
    ~NQCurlClass();
    NQCurlClass(const NQCurlClass&) = delete;
    NQCurlClass& operator=(const NQCurlClass&) = delete;

    // Whether a fetch can be tried at the address: not empty, it parses as
    // a URL, and one with a scheme names a host.
    static bool isUsableAddress(const QString& urlString);

    // One process-wide instance, made on first use.
    static NQCurlClass& sharedInstance();

    // Runs httpCurl() at once; returns when the fetch is over.
    void httpCurlWithURLString(const QString& urlString);
    void httpCurl(const QString& urlString);
    // The same fetch on a thread of its own; returns at once. The result
    // reaches the delegate later on the main thread (unless stopped first).
    // Called on the main thread, one fetch at a time.
    void httpCurlInBackground(const QString& urlString);
    // True while a background fetch has not delivered its result.
    bool isFetching() const { return m_call.isPending(); }
    // Ends a running transfer (its result reaches nobody), joins its thread
    // and cleans up the easy handle; later fetches fail.
    void stop();

    // A null or empty comment becomes DefaultComment at the next fetch.
    QString UAcomment() const { return m_UAcomment; }
    void setUAcomment(const QString& comment) { m_UAcomment = comment; }
    NQCurlClassDelegate* delegate() const { return m_delegate; }
    void setDelegate(NQCurlClassDelegate* delegate) { m_delegate = delegate; }

    // A received-data buffer and a send buffer with its read position.
    void receivedData(const QByteArray& data) { m_dataReceived.append(data); }
    const QByteArray& dataReceived() const { return m_dataReceived; }
    void setDataToSend(const QByteArray& data) { m_dataToSend = data; }
    void rewind() { m_dataToSendBookmark = 0; }
    // Copies at most count bytes of the send buffer from its position into
    // destination and moves the position on; 0 when nothing is left.
    qsizetype copyUpToThisManyBytes(qsizetype count, char* destination);
    // Runs the calling thread's event loop for 0.1 s; the text is ignored.
    void insertText(const QString& text);

    // The User-Agent for a comment (DefaultComment for a null or empty one).
    static QString userAgentFor(const QString& comment);
    // The result dictionary of a finished transfer, before any separate
    // name lookup.
    static QVariantMap resultFromTimings(const Timings& timings);
    // Puts a separately measured lookup delay (milliseconds, as text) into a
    // result: "DNSDELAY" becomes it, "PACKETDELAY" and "PAGEDELAY" grow by it.
    static void addSeparateLookup(QVariantMap& result, const QString& delay);
    // Where the body goes.
    static QString bodyFilePath();

private:
    struct Handle;
    // abort: when given, set from another thread to end the transfer;
    // cancelFd: when given, readable once the fetch is to end, which ends
    // the wait of the separate name lookup.
    QVariantMap fetch(const QString& urlString, Abort* abort = nullptr, int cancelFd = -1);
    void deliver(const QVariantMap& dic);
    // Ends and joins a background fetch; its result is dropped.
    void endBackgroundFetch();

    std::unique_ptr<Handle> m_handle;
    std::shared_ptr<Abort> m_abort; // of the running background fetch
    OffThreadCall m_call{"page-fetch"};
    QByteArray m_dataReceived;
    QByteArray m_dataToSend;
    qsizetype m_dataToSendBookmark = 0;
    NQCurlClassDelegate* m_delegate = nullptr; // not owned
    QString m_UAcomment;
};
