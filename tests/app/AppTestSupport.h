// Shared pieces of the application tests: every outside service replaced
// by its recording fake, and a loopback HTTP server that reads whole
// requests (with their bodies) and answers with a chosen status.
#pragma once

#include "platform/services/AnalyticsService.h"
#include "platform/services/FeedbackService.h"
#include "platform/services/MapService.h"
#include "platform/services/MessagingService.h"
#include "services/RecordingAnalyticsService.h"
#include "services/RecordingFeedbackService.h"
#include "services/RecordingMapService.h"
#include "services/RecordingMessagingService.h"
#include "services/ServiceCallLog.h"

#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

// The service singletons own the fakes; the four pointers only look into them and dangle once
// another instance is set in a fake's place. There is no destructor, so the fakes stay installed
// after this object is gone.
struct FakeServices {
    FakeServices()
    {
        // The log is shared by the whole process: without this, calls recorded by an earlier test
        // would be counted in this one.
        ServiceCallLog::shared().clear();
        auto a = std::make_unique<RecordingAnalyticsService>();
        auto f = std::make_unique<RecordingFeedbackService>();
        auto m = std::make_unique<RecordingMessagingService>();
        auto p = std::make_unique<RecordingMapService>();
        // The raw pointers are taken before the moves below, which leave the four owners null.
        analytics = a.get();
        feedback = f.get();
        messaging = m.get();
        map = p.get();
        AnalyticsService::setSharedInstance(std::move(a));
        FeedbackService::setSharedInstance(std::move(f));
        MessagingService::setSharedInstance(std::move(m));
        MapService::setSharedInstance(std::move(p));
    }
    RecordingAnalyticsService* analytics;
    RecordingFeedbackService* feedback;
    RecordingMessagingService* messaging;
    RecordingMapService* map;
};

// One request per connection: request line, headers, a body of
// Content-Length bytes; then the fixed answer and close.
class BodyRecordingServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray contentType;
        QByteArray body;
    };

    BodyRecordingServer()
    {
        // Port 0 lets the system pick a free port, so test processes running side by side do not
        // collide; url() reads the port back.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // A request may arrive in several pieces. Each connection gathers its own in this
                // buffer, which its handler keeps alive.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    Request request;
                    // Splitting at the line feed leaves a carriage return on each line, hence the
                    // trimming of every value used.
                    const QList<QByteArray> lines = buffer->left(end).split('\n');
                    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                    request.method = first.value(0);
                    request.path = first.value(1);
                    // A request without a Content-Length header counts as having an empty body.
                    qsizetype length = 0;
                    for (const QByteArray& line : lines) {
                        const QByteArray lower = line.toLower();
                        // Names are matched in lower case, but the value is cut from the line as
                        // received: "Content-Length: 42" without its first 15 characters is " 42",
                        // trimmed to 42.
                        if (lower.startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                        if (lower.startsWith("content-type:"))
                            request.contentType = line.mid(13).trimmed();
                    }
                    // The 4 is the blank line's "\r\n\r\n". With end at 100 and a length of 20,
                    // nothing is answered before 124 bytes are there.
                    if (buffer->size() < end + 4 + length)
                        return;
                    request.body = buffer->mid(end + 4, length);
                    buffer->clear();
                    // Recorded before the answer is written, so a client that has its reply finds
                    // the request in the list already.
                    requests.append(request);
                    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: "
                        "application/json; charset=utf-8\r\nContent-Length: "
                        + QByteArray::number(replyBody.size()) + "\r\nConnection: close\r\n\r\n" + replyBody;
                    socket->write(answer);
                    // Closes only after the answer waiting in the socket has been sent.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    // Read when an answer is built, so a test can change the status and body between requests.
    int status = 200;
    QByteArray replyBody = "{}";
    QList<Request> requests;

private:
    // Declared last and so destroyed first: the handlers on it and its sockets use the members
    // above.
    QTcpServer m_server;
};
