// The FTP library session that the transfer controller drives: POCO's
// FTPClientSession with every wait bounded and cancellable, and data
// connections only to the server we talk to.
//
// - The control connection is opened within a time-out (POCO's own open
//   blocks for as long as the system's connect does); the server's greeting
//   is read by login(), as the library does, within the session time-out.
// - Passive mode takes only the port from the server's EPSV or PASV reply and
//   connects to the address of the control connection's peer, never to
//   another host that a PASV reply names.
// - Active mode accepts the data connection only from the control
//   connection's peer and gives up after the session time-out.
// - Data connections get the session time-out for reads and writes, so a
//   stalled transfer fails instead of hanging.
// - The transfer itself reads and writes the data connection in large
//   chunks (receiveData, sendData) rather than through the library's stream,
//   whose 1 KiB buffer would cap the rate we measure on a fast link.
// - Its sockets are registered with the caller's FtpCancellation, so another
//   thread can end any blocked wait at once; a wait that notices the
//   cancellation throws FtpSessionCancelled.
//
// Library failures are thrown as Poco::Exception, as the library does; the
// module's session (FtpModule) turns both into return values.
// One thread uses a session; only the cancellation is shared.
#pragma once

#include "platform/ftp/FtpClient.h"

#include <Poco/Net/FTPClientSession.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>
#include <memory>
#include <string>

// Thrown inside the module when a wait notices the cancellation.
struct FtpSessionCancelled {};

class GuardedFtpSession : public Poco::Net::FTPClientSession {
public:
    // Opens the control connection to host:port within connectTimeout.
    GuardedFtpSession(const std::string& host, Poco::UInt16 port, const Poco::Timespan& connectTimeout,
                      std::shared_ptr<FtpCancellation> cancellation);
    ~GuardedFtpSession() override;

    // Time-out of every later wait: replies, data connections, reads, writes.
    void setTimeout(const Poco::Timespan& timeout);
    // Reads the greeting (first time), then logs in as the library does.
    void login(const std::string& username, const std::string& password) override;
    // The size the server gives for a file (SIZE), -1 when it gives none.
    Poco::Int64 remoteSize(const std::string& path);
    void endDownload();
    void endUpload();
    void close();

    // The data connection of the transfer begun by beginDownload() or
    // beginUpload(), used instead of the returned stream. receiveData
    // returns the bytes read (at least one), 0 at the end of the data;
    // sendData sends everything. Failures and time-outs throw.
    int receiveData(char* buffer, int length);
    void sendData(const char* data, int length);

    // Connects within timeout, polling for the cancellation meanwhile.
    static Poco::Net::StreamSocket connectWithin(const Poco::Net::SocketAddress& address,
                                                 const Poco::Timespan& timeout,
                                                 const FtpCancellation& cancellation);
    // Throws FtpSessionCancelled once the cancellation is set.
    static void check(const FtpCancellation& cancellation);

protected:
    Poco::Net::StreamSocket establishDataConnection(const std::string& command, const std::string& arg) override;

private:
    Poco::Net::StreamSocket passiveData(const std::string& command, const std::string& arg);
    Poco::Net::StreamSocket activeData(const std::string& command, const std::string& arg);
    void releaseData();
    void releaseSockets();

    std::shared_ptr<FtpCancellation> m_cancellation;
    Poco::Net::StreamSocket m_data; // shares the stream's connection until the transfer ends
    bool m_greetingRead = false;
};
