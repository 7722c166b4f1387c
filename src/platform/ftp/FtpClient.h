// The FTP client session that FTP transfers drive, as the rest of the
// application sees it. It lives in a module loaded on first use
// (libplenvix-ftp.so, over the POCO network library; see LazyModule), so a
// run that makes no FTP transfer never maps POCO.
//
// The session keeps the library's behaviour and texts: every wait bounded
// by the session time-out, data connections only to the control
// connection's peer, large reads and writes of the data connection, and
// failures described by the library's own error text. No exception leaves
// the module: a call that fails returns false (receiveData: -1), and then
// cancelled() says whether it ended because the cancellation was noticed,
// errorText() otherwise what went wrong.
//
// The caller's FtpCancellation is looked at by every wait; its sockets are
// registered there while they are open, so another thread can end a
// blocked wait at once. One thread uses a session.
#pragma once

#include <QString>
#include <QtPlugin>
#include <memory>
#include <string>

// Cancellation of one transfer, implemented by the caller.
class FtpCancellation {
public:
    virtual ~FtpCancellation() = default;
    // Any thread.
    virtual bool isCancelled() const = 0;
    // The session's sockets while they are open; detached before they close.
    virtual void attachControl(int fd) = 0;
    virtual void detachControl() = 0;
    virtual void attachData(int fd) = 0;
    virtual void detachData() = 0;
};

class FtpClientSession {
public:
    static constexpr const char* kModuleName = "plenvix-ftp";

    // Loads the module (once) and makes a session that is not connected yet;
    // null with *error set when the module cannot be loaded (shown in an
    // alert as well when called on the main thread of a widgets application).
    static std::unique_ptr<FtpClientSession> create(std::shared_ptr<FtpCancellation> cancellation,
                                                    QString* error = nullptr);
    // Loads the module (once); false with *error set as create() does.
    static bool load(QString* error = nullptr);
    // True once the module is loaded in this process.
    static bool isLoaded();
    // Loads the module (once) without an alert: a caller that tells the
    // tester itself asks this first. False with *error set when missing.
    static bool available(QString* error = nullptr);
    // What the module is for, in the words of the alerts.
    static QString purpose() { return QStringLiteral("FTP传输组件"); }

    virtual ~FtpClientSession() = default;

    // Opens the control connection to host:port within timeoutSeconds.
    virtual bool connect(const std::string& host, quint16 port, int timeoutSeconds) = 0;
    // Time-out of every later wait: replies, data connections, reads, writes.
    virtual bool setTimeout(int seconds) = 0;
    // Reads the greeting (first time), then logs in.
    virtual bool login(const std::string& username, const std::string& password) = 0;
    virtual bool setPassive(bool passive) = 0;
    // The size of a remote file as the server gives it (SIZE), in *size; -1
    // there when the server gives none (a refusal or an unreadable reply is
    // no failure). False only when the exchange itself failed.
    virtual bool remoteSize(const std::string& path, qint64* size) = 0;
    virtual bool beginDownload(const std::string& path) = 0;
    virtual bool endDownload() = 0;
    virtual bool beginUpload(const std::string& path) = 0;
    virtual bool endUpload() = 0;
    // The bytes read from the data connection (at least one), 0 at the end
    // of the data, -1 on a failure or time-out.
    virtual int receiveData(char* buffer, int length) = 0;
    // Sends everything.
    virtual bool sendData(const char* data, int length) = 0;
    // Says goodbye and closes the connections.
    virtual bool close() = 0;

    // About the last call that failed.
    virtual bool cancelled() const = 0;
    virtual std::string errorText() const = 0;
};

// The interface of the module's root object.
class FtpClientPlugin {
public:
    virtual ~FtpClientPlugin() = default;
    virtual std::unique_ptr<FtpClientSession> createSession(std::shared_ptr<FtpCancellation> cancellation) = 0;
};

#define PlenvixFtpClientPlugin_iid "org.plenvix.FtpClientPlugin/1"
Q_DECLARE_INTERFACE(FtpClientPlugin, PlenvixFtpClientPlugin_iid)
