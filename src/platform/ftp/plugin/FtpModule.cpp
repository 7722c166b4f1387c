/*
 * Adapts the exception-throwing GuardedFtpSession to an interface that reports failure by return
 * value. Each call that talks to the server is a lambda passed to run(), which stores the outcome
 * for cancelled() and errorText(). connect() builds the inner session, and the other steps reach
 * it through opened(), so a call made before connect() fails like any other.
 */
#include "platform/ftp/plugin/FtpModule.h"

#include "platform/ftp/plugin/GuardedFtpSession.h"

#include <Poco/Exception.h>

namespace {

// A GuardedFtpSession behind the interface: each call runs the library's
// step and keeps what ended it, a library failure or the cancellation.
class PocoFtpSession : public FtpClientSession {
public:
    explicit PocoFtpSession(std::shared_ptr<FtpCancellation> cancellation)
        : m_cancellation(std::move(cancellation))
    {
    }

    bool connect(const std::string& host, quint16 port, int timeoutSeconds) override
    {
        return run([&] {
            // The old session must be gone before the new one is built: its destructor detaches
            // the sockets from the same cancellation and would otherwise drop the new session's
            // registration. If the new connection fails, no session remains and later calls report
            // "Not connected".
            m_session.reset();
            m_session = std::make_unique<GuardedFtpSession>(host, Poco::UInt16(port), Poco::Timespan(timeoutSeconds, 0),
                                                            m_cancellation);
        });
    }
    bool setTimeout(int seconds) override
    {
        return run([&] { opened().setTimeout(Poco::Timespan(seconds, 0)); });
    }
    bool login(const std::string& username, const std::string& password) override
    {
        return run([&] { opened().login(username, password); });
    }
    bool setPassive(bool passive) override
    {
        return run([&] { opened().setPassive(passive, true); });
    }
    bool remoteSize(const std::string& path, qint64* size) override
    {
        *size = -1;
        return run([&] { *size = opened().remoteSize(path); });
    }
    bool beginDownload(const std::string& path) override
    {
        // The returned stream is not read: receiveData reads its connection.
        return run([&] { opened().beginDownload(path); });
    }
    bool endDownload() override
    {
        return run([&] { opened().endDownload(); });
    }
    bool beginUpload(const std::string& path) override
    {
        return run([&] { opened().beginUpload(path); });
    }
    bool endUpload() override
    {
        return run([&] { opened().endUpload(); });
    }
    int receiveData(char* buffer, int length) override
    {
        int count = 0;
        if (!run([&] { count = opened().receiveData(buffer, length); }))
            return -1;
        // -1 is kept for a failed step, so a negative count that came without an exception is
        // passed on as 0.
        return count < 0 ? 0 : count;
    }
    bool sendData(const char* data, int length) override
    {
        return run([&] { opened().sendData(data, length); });
    }
    bool close() override
    {
        return run([&] { opened().close(); });
    }
    bool cancelled() const override { return m_cancelled; }
    std::string errorText() const override { return m_error; }

private:
    template <class Step>
    bool run(const Step& step)
    {
        // Cleared before each step, so both accessors speak of the latest call only; a success
        // wipes out an earlier failure.
        m_cancelled = false;
        m_error.clear();
        try {
            step();
            return true;
        } catch (const FtpSessionCancelled&) {
            // The handlers go from specific to general: Poco::Exception is itself a
            // std::exception, and caught as one it would lose the fuller displayText().
            m_cancelled = true;
            m_error = "Cancelled";
        } catch (const Poco::Exception& error) {
            m_error = error.displayText();
        } catch (const std::exception& error) {
            // No exception leaves the module, whatever its kind.
            m_error = error.what();
        }
        return false;
    }

    GuardedFtpSession& opened()
    {
        // Thrown inside the step, so run() turns it into an ordinary failure with an error text.
        if (!m_session)
            throw Poco::IllegalStateException("Not connected");
        return *m_session;
    }

    std::shared_ptr<FtpCancellation> m_cancellation;
    std::unique_ptr<GuardedFtpSession> m_session;
    bool m_cancelled = false;
    std::string m_error;
};

} // namespace

std::unique_ptr<FtpClientSession> FtpModule::createSession(std::shared_ptr<FtpCancellation> cancellation)
{
    return std::make_unique<PocoFtpSession>(std::move(cancellation));
}
