// Qt's network access manager whose HTTP and HTTPS requests look their
// server's name up through HostLookup instead of Qt's own host lookup, whose
// threads the application's teardown waits for: with a name server that
// never answers, abort(), the reply's destruction or the end of the
// application never waits for it.
//
// Used as the plain manager is (get, post, put, sendCustomRequest); each
// reply it hands out stands for the whole exchange by name:
//   - the name is looked up, then the request goes to its addresses in turn
//     until one takes the connection, each but the last within
//     AddressConnector::AttemptTimeoutMs (HostLookup::requestToAddress: the name
//     in "Host", and for HTTPS as the name the certificate is checked
//     against and the handshake names); such a request goes over HTTP/1.1,
//     whose "Host" carries the name (HTTP/2 would name the address);
//   - redirects are followed as the request's redirect policy says (the
//     manager's by default: never from HTTPS to HTTP), each new name looked
//     up the same way, at most the request's maximumRedirectsAllowed(); a
//     303, or a 301 or 302 after a POST, goes on as a GET without a body;
//   - the reply's url() is the address by name (after redirects, the last);
//     its status, header fields, body, progress and errors are those of the
//     exchange with the server; a name without an address fails with
//     HostNotFoundError; the request's transfer time-out (or the manager's)
//     bounds the lookup as well (TimeoutError).
// A request body is read whole when the request is made (it may go out
// again to the next address or after a 307/308). Requests of other schemes
// go to the plain manager. A reply lives on the thread that made it (a
// worker thread with an event loop works too).
#pragma once

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

class LookedUpNetworkAccess : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit LookedUpNetworkAccess(QObject* parent = nullptr);
    // Deletes the replies it handed out before the plain manager's teardown
    // (which deletes every reply below it, its replies' own inner replies
    // included, and would delete those twice).
    ~LookedUpNetworkAccess() override;

    // The request as it goes to one looked-up address (for tests): the
    // url's host replaced by the address, the name in "Host" and as the
    // certificate's name, HTTP/2 off when the host is a name, redirects left
    // to the caller.
    static QNetworkRequest requestTo(const QNetworkRequest& request, const QHostAddress& address);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

private:
    friend class LookedUpReply;
    // One exchange with one address, through the plain manager.
    QNetworkReply* send(Operation op, const QNetworkRequest& request, const QByteArray& body, bool hasBody);
};
