// Test support shared by every test executable: the temporary home that
// main() creates, paths into the source and build trees, and helpers to
// start the test server stand-in on a free loopback port.
#pragma once

#include <QString>
#include <QStringList>
#include <QProcess>
#include <memory>

class QWidget;

namespace plenvix::test {

// The temporary folder that PLENVIX_HOME points at for the running test:
// every test gets a fresh one.
QString homeDir();
// Work run at the start of every test, once the fresh home is in place:
// the application's shared objects that keep a path (settings, database)
// register here to move to the new home. Register before the tests run.
void addFreshHomeHook(void (*hook)());
void runFreshHomeHooks();
// Work run at the end of every test, after its fixture is gone: what a
// test may leave on screen (alerts) is taken away, so the next test starts
// with an empty screen.
void addTestEndHook(void (*hook)());
void runTestEndHooks();

// A path below the source tree (for fixtures) and below the build tree.
QString sourcePath(const QString& relative);
QString binaryPath(const QString& relative);
// The built programs the tests start: the test server stand-in, the echo
// component's command-line tool, the ICMP helper, the application, and the
// children that crash, end the registration, load the modules or use a
// screen in a short window.
QString testServerExecutable();
QString icmpEchoExecutable();
QString icmpHelperExecutable();
QString appExecutable();
QString crashChildExecutable();
QString registrationChildExecutable();
QString lazyLoadChildExecutable();
QString shortWindowChildExecutable();
QString endingChildExecutable();
QString startChildExecutable();

// Renders a widget (at twice its size, as on a phone screen) to
// <build>/screenshots/<name>.png and returns the path, or "" on failure.
QString saveScreenshot(QWidget* widget, const QString& name);

// A TCP port on 127.0.0.1 that was free a moment ago.
quint16 freeLoopbackPort();

// Runs a command with a time-out; returns its exit code (-1 when it did not
// finish in time or could not start). Output goes to *output when given.
int runCommand(const QString& program, const QStringList& args, int timeoutMs = 30000,
               QByteArray* output = nullptr);

// Ends a child process that the test started (terminate, then kill when it
// does not go within 5 s) and lets go of it. Nothing happens for none.
void stopChildProcess(std::unique_ptr<QProcess>& process);

// True when the machine lets this process create network namespaces (root,
// iproute2 present). Tests that need them skip with the reason otherwise.
bool canUseNetworkNamespaces(QString* why = nullptr);

// The test server stand-in as a child process, on free loopback ports, with
// its data folder below the temporary home. Stopped on destruction.
class TestServerProcess {
public:
    TestServerProcess();
    ~TestServerProcess();
    bool start(const QStringList& extraArgs = {});
    void stop();
    quint16 mainPort() const { return m_mainPort; }
    quint16 complaintPort() const { return m_complaintPort; }
    QString baseUrl() const;      // http://127.0.0.1:<main>
    QString busiMsgUrl() const;   // http://127.0.0.1:<main>/hmu
    QString dataDir() const { return m_dataDir; }
    QByteArray output() const;

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_mainPort = 0;
    quint16 m_complaintPort = 0;
    QString m_dataDir;
};

} // namespace plenvix::test
