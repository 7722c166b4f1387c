#include "platform/net/http/RawHttpExchange.h"

#include <QSslSocket>
#include <QTcpSocket>

RawHttpExchange::RawHttpExchange(QObject* parent) : QObject(parent)
{
    // The silence and overall limits are given in seconds to the tester:
    // coarse timers could fire them up to 5 % early.
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        m_result.timedOut = true;
        fail(QStringLiteral("no progress for %1 ms").arg(m_idleMs));
    });
    m_deadlineTimer.setSingleShot(true);
    m_deadlineTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_deadlineTimer, &QTimer::timeout, this, [this] {
        m_result.timedOut = true;
        fail(QStringLiteral("not done within %1 ms").arg(m_deadlineMs));
    });
}

RawHttpExchange::~RawHttpExchange()
{
    cancel();
}

QByteArray RawHttpExchange::targetOf(const QUrl& address)
{
    QByteArray target = address.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty() || target.startsWith('?'))
        target.prepend('/');
    return target;
}

QByteArray RawHttpExchange::literalTarget(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || c == '#') {
            out += '%';
            out += QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray RawHttpExchange::requestBytes(const QByteArray& method, const QUrl& server, const QByteArray& target,
                                         const Fields& fields, const QByteArray& body)
{
    QByteArray host = server.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    const bool https = server.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const int port = server.port(-1);
    if (port >= 0 && port != (https ? 443 : 80))
        host += ':' + QByteArray::number(port);

    QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : fields)
        out += name + ": " + value + "\r\n";
    if (!body.isEmpty() || method == "POST")
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "\r\n";
    out += body;
    return out;
}

void RawHttpExchange::start(const QUrl& server, const QByteArray& request)
{
    m_framing = HttpReplyFraming(m_maxBody);
    m_body.clear();
    const QString scheme = server.scheme().toLower();
    const bool https = scheme == QLatin1String("https");
    if (server.host().isEmpty() || (!https && scheme != QLatin1String("http"))) {
        QMetaObject::invokeMethod(
            this, [this, server] { fail(QStringLiteral("invalid server address: %1").arg(server.toString())); },
            Qt::QueuedConnection);
        return;
    }
    const quint16 port = static_cast<quint16>(server.port(https ? 443 : 80));
    if (https) {
        auto* ssl = new QSslSocket(this);
        if (m_acceptInvalidCertificates)
            ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
        m_socket = ssl;
        connect(ssl, &QSslSocket::encrypted, this, [this, request] { m_socket->write(request); });
        ssl->connectToHostEncrypted(server.host(), port);
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, [this, request] { m_socket->write(request); });
        m_socket->connectToHost(server.host(), port);
    }
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { m_idleTimer.start(); });
    connect(m_socket, &QTcpSocket::readyRead, this, &RawHttpExchange::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &RawHttpExchange::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            onDisconnected();
        else
            fail(m_socket ? m_socket->errorString() : QStringLiteral("socket error"));
    });
    m_idleTimer.start(qMax(1, m_idleMs));
    if (m_deadlineMs > 0)
        m_deadlineTimer.start(m_deadlineMs);
}

void RawHttpExchange::cancel()
{
    m_done = true;
    m_cancelled = true;
    m_idleTimer.stop();
    m_deadlineTimer.stop();
    if (QTcpSocket* socket = m_socket) {
        m_socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void RawHttpExchange::onReadyRead()
{
    if (m_done || !m_socket)
        return;
    read(m_socket->readAll());
    m_idleTimer.start();
    settle();
}

void RawHttpExchange::read(const QByteArray& bytes)
{
    m_framing.feed(bytes.constData(), size_t(bytes.size()),
                   [this](const char* body, size_t size) { m_body.append(body, qsizetype(size)); });
}

void RawHttpExchange::onDisconnected()
{
    if (m_done)
        return;
    if (m_socket)
        read(m_socket->readAll());
    m_framing.end();
    settle();
}

void RawHttpExchange::settle()
{
    m_result.status = m_framing.status();
    switch (m_framing.state()) {
    case HttpReplyFraming::State::Reading:
        return;
    case HttpReplyFraming::State::Complete:
        m_result.headers = m_framing.fields();
        complete();
        return;
    case HttpReplyFraming::State::Failed:
        m_result.headers = m_framing.fields();
        m_result.tooLarge = m_framing.fault() == HttpReplyFraming::Fault::BodyTooLong;
        m_body.clear();
        fail(m_framing.error());
        return;
    }
}

void RawHttpExchange::fail(const QString& error)
{
    if (m_done)
        return;
    Result result = m_result;
    result.replied = false;
    result.body.clear();
    result.error = error;
    finish(result);
}

void RawHttpExchange::complete()
{
    if (m_done)
        return;
    Result result = m_result;
    result.replied = true;
    result.body = std::move(m_body);
    m_body.clear();
    finish(result);
}

void RawHttpExchange::finish(Result result)
{
    if (m_done)
        return;
    m_done = true;
    m_idleTimer.stop();
    m_deadlineTimer.stop();
    if (QTcpSocket* socket = m_socket) {
        // Often inside one of the socket's own signals: it is closed (and
        // the connection with it) once that signal has returned.
        m_socket = nullptr;
        socket->disconnect(this);
        socket->deleteLater();
    }
    m_result = std::move(result);
    // Always from the event loop, so that a caller's start() returns first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_cancelled)
                emit finished(m_result);
        },
        Qt::QueuedConnection);
}
