#include "platform/net/http/RawHttpExchange.h"

#include "platform/net/http/AddressConnector.h"
#include "platform/net/names/HostLookup.h"

#include <QHostAddress>

#include <QSslSocket>
#include <QTcpSocket>

RawHttpExchange::RawHttpExchange(QObject* parent)
    : QObject(parent)
    , m_server(std::make_unique<HostAddresses>())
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
    // An address that stays silent is left for the next one, as one that
    // refuses the connection is.
    m_attemptMs = AddressConnector::AttemptTimeoutMs;
    m_attemptTimer.setSingleShot(true);
    m_attemptTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_attemptTimer, &QTimer::timeout, this, [this] {
        if (!m_done && !m_connected && m_server->hasNext())
            m_server->sendNext();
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
    m_https = https;
    m_port = static_cast<quint16>(server.port(https ? 443 : 80));
    m_request = request;
    // The idle limit covers the lookup too: a name server that never
    // answers fails the exchange as a server that never answers does.
    m_idleTimer.start(qMax(1, m_idleMs));
    if (m_deadlineMs > 0)
        m_deadlineTimer.start(m_deadlineMs);
    // The server's name is looked up through HostLookup, never by the
    // socket itself (Qt's lookups are waited for by the application's
    // teardown); the request, written for the name, goes to its addresses
    // in turn until one takes the connection.
    m_server->start(
        server, [this](const QUrl&, const QHostAddress& address) { connectTo(address); },
        [this, host = server.host()](const QString& error) {
            fail(QStringLiteral("Host %1 not found: %2").arg(host, error));
        });
}

void RawHttpExchange::connectTo(const QHostAddress& address)
{
    if (m_done)
        return;
    dropSocket();
    m_connected = false;
    m_attemptTimer.stop();
    if (m_server->hasNext() && m_attemptMs > 0)
        m_attemptTimer.start(m_attemptMs);
    const QByteArray request = m_request;
    if (m_https) {
        auto* ssl = new QSslSocket(this);
        if (m_acceptInvalidCertificates)
            ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
        m_socket = ssl;
        connect(ssl, &QSslSocket::encrypted, this, [this, request] { m_socket->write(request); });
        // The certificate is checked against the server's name, which the
        // handshake also names (SNI).
        ssl->connectToHostEncrypted(address.toString(), m_port, m_server->url().host());
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, [this, request] { m_socket->write(request); });
        m_socket->connectToHost(address, m_port);
    }
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_connected = true;
        m_attemptTimer.stop();
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { m_idleTimer.start(); });
    connect(m_socket, &QTcpSocket::readyRead, this, &RawHttpExchange::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &RawHttpExchange::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) {
            onDisconnected();
            return;
        }
        // This address did not take the connection: the server's next one.
        const bool unreachable = error == QAbstractSocket::ConnectionRefusedError
            || error == QAbstractSocket::NetworkError || error == QAbstractSocket::HostNotFoundError
            || error == QAbstractSocket::SocketAccessError;
        if (!m_connected && unreachable && m_server->hasNext()) {
            m_server->sendNext();
            return;
        }
        fail(m_socket ? m_socket->errorString() : QStringLiteral("socket error"));
    });
}

void RawHttpExchange::dropSocket()
{
    if (QTcpSocket* socket = m_socket) {
        // Often inside one of the socket's own signals: it is closed (and
        // the connection with it) once that signal has returned.
        m_socket = nullptr;
        socket->disconnect(this);
        socket->deleteLater();
    }
}

void RawHttpExchange::cancel()
{
    m_done = true;
    m_cancelled = true;
    m_idleTimer.stop();
    m_deadlineTimer.stop();
    m_attemptTimer.stop();
    m_server->cancel(); // a lookup under way is left to end by itself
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
    m_attemptTimer.stop();
    m_server->cancel();
    dropSocket();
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
