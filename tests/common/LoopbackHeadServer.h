// The listening half that the tests' small HTTP servers share: a TCP server
// on 127.0.0.1 (a free port) that gathers each request head on its
// connection (the request line and header lines up to the blank line; a body
// is not read) and hands it with the socket to its owner, which answers.
// A socket is deleted once it disconnects. Runs on the event loop of the
// thread that made it. Header-only.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>

namespace plenvix::test {

class LoopbackHeadServer {
public:
    using OnHead = std::function<void(QTcpSocket* socket, const QByteArray& head)>;

    explicit LoopbackHeadServer(OnHead onHead)
        : m_onHead(std::move(onHead))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    }

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
    }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = buffer->left(end + 4);
                buffer->clear();
                m_onHead(socket, head);
            });
        }
    }

    QTcpServer m_server;
    OnHead m_onHead;
};

} // namespace plenvix::test
