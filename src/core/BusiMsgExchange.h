// The HTTP exchange of every BusiMsg request: one POST of a document (or a
// prepared multipart body) to the main server address, with the header
// fields "Connection: close", "Charset: UTF-8" and "Content-Type:
// application/X-aims-BusiMsg" in this order (besides the transfer's own
// Host and Content-Length, no other field goes out), and the reply body as
// the result. A reply counts only with a successful HTTP status (2xx): any
// other status (an error page, a redirect) is a failure whatever its body
// says, so every caller's own test on the body (StatusCode 200, "200" in
// the text) runs on answers alone. A reply is handed over once, when it is
// complete.
//
// Synchronous use (any thread; blocks the caller until the reply, a
// failure or the time-out):
//
//   BusiMsgResult r = BusiMsgExchange::postSync(BusiMsgPost::document(doc));
//   if (!r.replied) return false;                        // no reply at all
//   const QVariantMap map = BusiMsgReplyReader().read(r.body);
//   return BusiMsgReplyChecks::isStatusOk(map);
//
// The wait runs a local event loop on the calling thread that leaves user
// input queued, so on the main thread screens still paint and timers still
// fire, while no button can start a second action. On a worker thread (also
// a plain std::thread) the loop serves only this exchange.
//
// Asynchronous use (events on the calling thread's event loop):
//
//   BusiMsgExchange::postAsync(BusiMsgPost::document(doc), this,
//       [this](const BusiMsgResult& r) { ... });       // called once
//
// The exchange is a child of the context object: when the context goes
// away first, the transfer is aborted and the callback never runs.
// Exchanges may also be made directly (new BusiMsgExchange, connect to
// finished(), start()); finished() is emitted exactly once unless cancel().
//
// The time-out counts from the last progress of the transfer (sent or
// received bytes): 60 seconds unless the post says otherwise. A post may
// also set a deadline for the whole exchange, which a peer that keeps
// sending a byte now and then cannot stretch. A request is
// sent once: neither a dropped connection nor a redirect makes it go out
// again (a redirect is not followed; it fails the exchange). No cookies, no
// cache.
#pragma once

#include "core/BusiMsgDocument.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

#include "platform/net/http/RawHttpExchange.h"

using BusiMsgHeaders = QList<QPair<QByteArray, QByteArray>>;

// What one exchange sends.
struct BusiMsgPost {
    QUrl url;               // empty: NQUtils::getUploadServerURL() when the exchange starts
    QByteArray body;
    BusiMsgHeaders headers = standardHeaders();
    int timeoutMs = 60000;  // without progress for this long the exchange fails
    int deadlineMs = 0;     // not ended this long after its start, it fails; 0: no deadline
    qint64 maxReplyBytes = 16 * 1024 * 1024; // a longer reply is a failure

    // "Connection: close", "Charset: UTF-8", "Content-Type: <type>".
    static BusiMsgHeaders standardHeaders(const QByteArray& contentType = "application/X-aims-BusiMsg");
    // A document with the standard header fields.
    static BusiMsgPost document(const BusiMsgDocument& document, int timeoutMs = 60000);
};

// How one exchange ended.
struct BusiMsgResult {
    bool replied = false;   // a complete reply body arrived with an HTTP status 2xx
    QByteArray body;        // that body; empty when there was no such reply
    bool complete = false;  // a complete reply arrived, whatever its status
    int httpStatus = 0;     // the status of a complete reply (also of a refused one)
    bool timedOut = false;
    QString error;          // why there is no reply
};
Q_DECLARE_METATYPE(BusiMsgResult)

class BusiMsgExchange : public QObject {
    Q_OBJECT
public:
    explicit BusiMsgExchange(BusiMsgPost post, QObject* parent = nullptr);
    ~BusiMsgExchange() override;

    // Starts the transfer on this thread's event loop; returns at once.
    void start();
    // Aborts the transfer; finished() is not emitted any more.
    void cancel();
    bool isRunning() const { return m_running; }
    const BusiMsgResult& result() const { return m_result; }

    // cancelFd: a descriptor that becomes readable when the caller gives up
    // (OffThreadCall's cancel descriptor): the exchange is then dropped and
    // the call returns at once without a reply; -1 for none.
    static BusiMsgResult postSync(const BusiMsgPost& post, int cancelFd = -1);
    static BusiMsgExchange* postAsync(const BusiMsgPost& post, QObject* context,
                                      std::function<void(const BusiMsgResult&)> done);

signals:
    void finished(const BusiMsgResult& result);

private:
    void finish(BusiMsgResult result);

    BusiMsgPost m_post;
    QPointer<RawHttpExchange> m_http;
    BusiMsgResult m_result;
    bool m_running = false;
    bool m_done = false;
};
