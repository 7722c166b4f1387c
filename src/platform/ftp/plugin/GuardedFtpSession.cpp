/*
 * Drives POCO's FTP client session so that connecting and accepting can be cancelled and the open
 * sockets are known to the caller's cancellation. beginDownload() and beginUpload() of the library
 * call back into establishDataConnection(), which opens the data connection passively or actively
 * and keeps a second reference to it in m_data. receiveData() and sendData() work on that
 * reference, and the end calls drop it before the library finishes the transfer. Sockets are
 * registered once connected and detached before they close.
 */
#include "platform/ftp/plugin/GuardedFtpSession.h"

#include "platform/ftp/FtpSizeReply.h"

#include <Poco/Net/DialogSocket.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketStream.h>
#include <Poco/Timestamp.h>

#include <cerrno>
#include <cstring>

using Poco::Net::FTPException;
using Poco::Net::ServerSocket;
using Poco::Net::Socket;
using Poco::Net::SocketAddress;
using Poco::Net::StreamSocket;

namespace {
// How often a wait looks at the cancellation.
const Poco::Timespan kSlice(0, 100 * 1000);

Poco::Timespan remaining(const Poco::Timestamp& start, const Poco::Timespan& timeout)
{
    const Poco::Timespan left = timeout - Poco::Timespan(start.elapsed());
    return left > Poco::Timespan(0) ? left : Poco::Timespan(0);
}

// The length of the next poll: at most 100 ms, and never past the deadline. With a time-out of 250
// ms, a call at 0 ms gives 100 ms, at 200 ms gives 50 ms, and from 250 ms on gives 0, which the
// waiting loops take as timed out.
Poco::Timespan nextSlice(const Poco::Timestamp& start, const Poco::Timespan& timeout)
{
    const Poco::Timespan left = remaining(start, timeout);
    return left < kSlice ? left : kSlice;
}

StreamSocket connectControl(const std::string& host, Poco::UInt16 port, const Poco::Timespan& timeout,
                            const FtpCancellation& cancellation)
{
    return GuardedFtpSession::connectWithin(SocketAddress(host, port), timeout, cancellation);
}
}

// The cancellation must not be null. The base class is initialised first, so connectControl() uses
// the pointer before the member initialiser moves it away.
GuardedFtpSession::GuardedFtpSession(const std::string& host, Poco::UInt16 port,
                                     const Poco::Timespan& connectTimeout,
                                     std::shared_ptr<FtpCancellation> cancellation)
    // The greeting is left for login(), which reads it as the library would.
    : FTPClientSession(connectControl(host, port, connectTimeout, *cancellation), false)
    , m_cancellation(std::move(cancellation))
{
    // Bounds sends on the control connection by the connect time-out until setTimeout() sets
    // another.
    _pControlSocket->setSendTimeout(connectTimeout);
    m_cancellation->attachControl(_pControlSocket->impl()->sockfd());
}

GuardedFtpSession::~GuardedFtpSession()
{
    // Detached first, so the cancellation no longer holds descriptor numbers that the system may
    // reuse once the sockets are closed.
    releaseSockets();
    try {
        FTPClientSession::close();
    } catch (...) {
    }
    // A close that failed half-way (its QUIT could not be sent) leaves the
    // sockets behind; close and free them here.
    delete _pDataStream;
    _pDataStream = nullptr;
    if (_pControlSocket) {
        try {
            _pControlSocket->close();
        } catch (...) {
        }
        delete _pControlSocket;
        // Left null because the base class destructor runs next and must not find a freed socket.
        _pControlSocket = nullptr;
    }
}

void GuardedFtpSession::releaseData()
{
    // Our reference must go too: the connection closes (and an upload ends
    // on the server's side) only when the library drops the last one.
    m_cancellation->detachData();
    m_data = StreamSocket();
}

void GuardedFtpSession::releaseSockets()
{
    releaseData();
    m_cancellation->detachControl();
}

void GuardedFtpSession::setTimeout(const Poco::Timespan& timeout)
{
    FTPClientSession::setTimeout(timeout);
    if (_pControlSocket)
        _pControlSocket->setSendTimeout(timeout);
}

void GuardedFtpSession::login(const std::string& username, const std::string& password)
{
    if (!isOpen())
        throw FTPException("Connection is closed.");
    // The greeting comes once per connection. The flag keeps a second login() from waiting for
    // another one, and it is set only after a positive greeting.
    if (!m_greetingRead) {
        std::string response;
        const int status = _pControlSocket->receiveStatusMessage(response);
        // Looked at before the status is judged, so a reply cut short by a cancellation counts as
        // cancelled and not as a refusal by the server.
        check(*m_cancellation);
        if (!isPositiveCompletion(status))
            throw FTPException("Cannot login to server", response, status);
        m_greetingRead = true;
    }
    FTPClientSession::login(username, password);
}

Poco::Int64 GuardedFtpSession::remoteSize(const std::string& path)
{
    if (!isOpen())
        throw FTPException("Connection is closed.");
    std::string response;
    const int status = sendCommand("SIZE", path, response);
    check(*m_cancellation);
    // A refusal such as status 550 becomes -1 here and throws nothing; only a failed exchange or a
    // cancellation leaves by exception.
    return Poco::Int64(FtpSizeReply::sizeOf(status, response));
}

void GuardedFtpSession::endDownload()
{
    releaseData();
    FTPClientSession::endDownload();
}

void GuardedFtpSession::endUpload()
{
    releaseData();
    FTPClientSession::endUpload();
}

int GuardedFtpSession::receiveData(char* buffer, int length)
{
    if (!m_data.impl() || m_data.impl()->sockfd() == POCO_INVALID_SOCKET)
        throw FTPException("No data connection");
    return m_data.receiveBytes(buffer, length);
}

void GuardedFtpSession::sendData(const char* data, int length)
{
    if (!m_data.impl() || m_data.impl()->sockfd() == POCO_INVALID_SOCKET)
        throw FTPException("No data connection");
    // One send may take only part of the buffer: of 65536 bytes with 40000 sent, the next round
    // starts 40000 further on with 25536 left. A length of 0 sends nothing.
    while (length > 0) {
        const int sent = m_data.sendBytes(data, length);
        if (sent <= 0)
            throw Poco::Net::ConnectionResetException("Data connection closed");
        data += sent;
        length -= sent;
    }
}

void GuardedFtpSession::close()
{
    releaseSockets();
    FTPClientSession::close();
}

void GuardedFtpSession::check(const FtpCancellation& cancellation)
{
    if (cancellation.isCancelled())
        throw FtpSessionCancelled();
}

StreamSocket GuardedFtpSession::connectWithin(const SocketAddress& address, const Poco::Timespan& timeout,
                                              const FtpCancellation& cancellation)
{
    check(cancellation);
    StreamSocket socket(address.family());
    socket.connectNB(address);
    // The clock starts once and covers all slices together, so polling again does not lengthen the
    // time-out.
    const Poco::Timestamp start;
    for (;;) {
        check(cancellation);
        const Poco::Timespan slice = nextSlice(start, timeout);
        if (slice <= Poco::Timespan(0))
            throw Poco::TimeoutException("Connect timed out", address.toString());
        if (socket.poll(slice, Socket::SELECT_WRITE | Socket::SELECT_ERROR))
            break;
    }
    // The poll also returns when the attempt has failed; only the socket's pending error tells a
    // made connection from a refused one.
    const int error = socket.impl()->socketError();
    if (error == ECONNREFUSED)
        throw Poco::Net::ConnectionRefusedException(address.toString());
    if (error == ETIMEDOUT)
        throw Poco::TimeoutException("Connect timed out", address.toString());
    if (error != 0)
        throw Poco::Net::NetException(std::strerror(error), address.toString(), error);
    // connectNB() left the socket non-blocking, while later reads and writes expect to block up to
    // their time-outs.
    socket.setBlocking(true);
    return socket;
}

StreamSocket GuardedFtpSession::establishDataConnection(const std::string& command, const std::string& arg)
{
    if (!isOpen())
        throw FTPException("Connection is closed.");
    StreamSocket data = getPassive() ? passiveData(command, arg) : activeData(command, arg);
    data.setReceiveTimeout(getTimeout());
    data.setSendTimeout(getTimeout());
    m_cancellation->attachData(data.impl()->sockfd());
    // The copy shares one socket with the returned object, which the library wraps in its stream.
    // Both must go before the connection closes, hence releaseData().
    m_data = data;
    return data;
}

StreamSocket GuardedFtpSession::passiveData(const std::string& command, const std::string& arg)
{
    // Only the port of the reply counts: the data connection goes to the
    // host the control connection is connected to, whatever a PASV reply names.
    const SocketAddress offered = sendPassiveCommand();
    const SocketAddress target(_pControlSocket->peerAddress().host(), offered.port());
    // Connected before the transfer command is sent. If the server then refuses the command, the
    // exception drops the only reference and so closes the connection.
    StreamSocket data = connectWithin(target, getTimeout(), *m_cancellation);
    std::string response;
    const int status = sendCommand(command, arg, response);
    check(*m_cancellation);
    if (!isPositivePreliminary(status))
        throw FTPException(command + " command failed", response, status);
    return data;
}

StreamSocket GuardedFtpSession::activeData(const std::string& command, const std::string& arg)
{
    const Poco::Net::IPAddress peer = _pControlSocket->peerAddress().host();
    // Port 0 lets the system pick a free port, on the local address the server already reaches us
    // by. The socket must listen before its address is announced and the command sent.
    ServerSocket server(SocketAddress(_pControlSocket->address().host(), 0));
    sendPortCommand(server.address());
    std::string response;
    const int status = sendCommand(command, arg, response);
    check(*m_cancellation);
    if (!isPositivePreliminary(status))
        throw FTPException(command + " command failed", response, status);
    const Poco::Timestamp start;
    for (;;) {
        check(*m_cancellation);
        const Poco::Timespan slice = nextSlice(start, getTimeout());
        if (slice <= Poco::Timespan(0))
            throw FTPException("The server has not initiated a data connection");
        if (!server.poll(slice, Socket::SELECT_READ))
            continue;
        SocketAddress from;
        StreamSocket data = server.acceptConnection(from);
        // Anybody may connect to the listening port; only the server may
        // deliver the data.
        if (from.host() == peer)
            return data;
        // The loop goes on with the same start time, so stray connections cannot extend the wait.
        data.close();
    }
}
