// A small HTTP/1.1 server on 127.0.0.1 for tests: each request is recorded
// (its head exactly as it arrived; a body is not read) and answered by a
// handler that the test sets (status and body, optionally late, in pieces,
// or never). One request per connection; the server closes the connection
// after the answer.
#pragma once

#include "LoopbackHeadServer.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <memory>

namespace plenvix::test {

class LoopbackHttpServer {
public:
    struct Request {
        QByteArray method;
        QUrl url; // path and query as sent
        QByteArray head; // the request line and header lines exactly as they arrived
        QString queryItem(const QString& key) const { return QUrlQuery(url).queryItemValue(key); }
    };
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json; charset=utf-8";
        int delayMs = 0;       // answer this much later
        bool neverAnswer = false;
        int pieces = 1;        // body written in this many parts, 20 ms apart
    };
    using Handler = std::function<Response(const Request&)>;

    LoopbackHttpServer()
        : m_server([this](QTcpSocket* socket, const QByteArray& head) { take(socket, head); })
    {
    }

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.port(); }
    QString url(const QString& path) const { return m_server.url(path); }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    const QList<Request>& requests() const { return m_requests; }

private:
    void take(QTcpSocket* socket, const QByteArray& head)
    {
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        Request request;
        request.head = head;
        request.method = requestLine.value(0);
        request.url = QUrl::fromEncoded(requestLine.value(1));
        m_requests.append(request);
        const Response response = m_handler ? m_handler(request) : Response{404, "not found"};
        if (response.neverAnswer)
            return;
        QTimer::singleShot(response.delayMs, socket, [socket, response] { answer(socket, response); });
    }

    static void answer(QTcpSocket* socket, const Response& response)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
        head += "Content-Type: " + response.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        const int pieces = qMax(1, response.pieces);
        const qsizetype step = (response.body.size() + pieces - 1) / pieces;
        for (int i = 0; i < pieces; ++i) {
            const QByteArray part = response.body.mid(i * step, step);
            QTimer::singleShot(20 * i, socket, [socket, part, last = i == pieces - 1] {
                socket->write(part);
                if (last)
                    socket->disconnectFromHost();
            });
        }
    }

    Handler m_handler;
    QList<Request> m_requests;
    LoopbackHeadServer m_server; // last: stops taking requests before the rest goes
};

} // namespace plenvix::test
