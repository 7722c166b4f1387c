// The application ended (SIGTERM, SIGINT, the window's close) while its
// first exchange with the test server waits on a silent name server, then
// started again on the same data once the name server answers. The
// application runs as main() runs it (plenvix-start-child), inside a test
// namespace whose name server (at the machine's resolver address) first
// takes every query and answers none, then is a dnsmasq that names the test
// server stand-in, which runs in the namespace too:
//   - an end during the registration leaves no number stored: the next
//     start shows the registration screen again, and its registration is
//     the one the stand-in holds;
//   - an end during the first test-script update of a registered home
//     (also a kill that runs no handler) leaves the home without the day's
//     update: the next start runs it, and the test screens have the
//     stand-in's targets.
#include "DnsmasqInNamespace.h"
#include "NamespacePeers.h"
#include "NetNamespace.h"
#include "NeverFrozenChild.h"
#include "QtGTestPrinters.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/DefaultsKeys.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace plenvix::test;

namespace {

const QString kServerName = QStringLiteral("server.plenvix.test");
const QString kNumber = QStringLiteral("13800138000");

// A name server that takes every query and answers none: a datagram socket
// at port 53 of an address, made by a thread inside the namespace, that
// nobody answers from. The names asked are read from it.
class SilentNameServer {
public:
    ~SilentNameServer() { close(); }
    bool open(const QString& address, QString* why)
    {
        close();
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        ::inet_pton(AF_INET, address.toLatin1().constData(), &at.sin_addr);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            *why = QStringLiteral("cannot take port 53 of %1: %2").arg(address, QString::fromLocal8Bit(strerror(errno)));
            close();
            return false;
        }
        return true;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_asked.clear();
    }
    // The names asked so far (read from the queries that arrived).
    QStringList askedNames()
    {
        unsigned char datagram[512];
        ssize_t n;
        while (m_fd >= 0 && (n = ::recv(m_fd, datagram, sizeof datagram, 0)) > 12) {
            QStringList labels;
            for (ssize_t at = 12; at < n && datagram[at] != 0 && datagram[at] < 64 && at + 1 + datagram[at] <= n;
                 at += 1 + datagram[at])
                labels << QString::fromLatin1(reinterpret_cast<const char*>(datagram + at + 1), datagram[at]);
            m_asked << labels.join(QLatin1Char('.'));
        }
        return m_asked;
    }

private:
    int m_fd = -1;
    QStringList m_asked;
};

// The phone's network: a namespace whose name server is silent or answers
// kServerName with the stand-in's address, and the stand-in. The test's
// thread stays inside, so the children it starts live there too.
class Phone {
public:
    explicit Phone(const QString& tag)
        : m_tag(tag)
    {
    }
    // Skips the test where namespaces or the resolver address are missing.
    void open()
    {
        QString why = peerNamespaceUnavailable();
        if (!why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        if (dnsmasqProgram().isEmpty())
            GTEST_SKIP() << "dnsmasq is not installed";
        m_resolver = systemNameServer();
        if (m_resolver.isEmpty())
            GTEST_SKIP() << "/etc/resolv.conf names no IPv4 name server";
        m_ns = std::make_unique<NetNamespace>(m_tag);
        ASSERT_TRUE(m_ns->create(&why)) << why.toStdString();
        m_inside = m_ns->enter(&why);
        ASSERT_TRUE(m_inside) << why.toStdString();
        ASSERT_TRUE(server.start()) << server.output().toStdString();
        ASSERT_NO_FATAL_FAILURE(silence());
    }
    // From now on the name server takes every query and answers none.
    void silence()
    {
        if (m_dnsmasq) {
            m_dnsmasq->kill();
            m_dnsmasq->waitForFinished(5000);
            m_dnsmasq = nullptr;
        }
        if (!onLoopback())
            m_ns->run({"ip", "addr", "add", m_resolver + QStringLiteral("/32"), "dev", "lo"});
        QString why;
        ASSERT_TRUE(m_silent.open(m_resolver, &why)) << why.toStdString();
    }
    // From now on the name server answers kServerName with the stand-in's
    // address (127.0.0.1 inside).
    void answer()
    {
        m_silent.close();
        // dnsmasq gives the namespace the address itself.
        if (!onLoopback())
            m_ns->run({"ip", "addr", "del", m_resolver + QStringLiteral("/32"), "dev", "lo"});
        QString why;
        ASSERT_TRUE(startDnsmasq(*m_ns, {kServerName + QStringLiteral(",127.0.0.1")}, &why, m_resolver, &m_dnsmasq))
            << why.toStdString();
    }
    bool askedForServer() { return m_silent.askedNames().contains(kServerName); }
    QString serverUrl() const { return QStringLiteral("http://%1:%2/hmu").arg(kServerName).arg(server.mainPort()); }
    // Registrations the stand-in holds.
    int registrations() const
    {
        return neverfrozen::countIn(server.dataDir() + QStringLiteral("/testserver.sqlite"),
                                    "select count(*) from registration where kind='RCityRequest'");
    }
    // Requests of a kind in the stand-in's log so far.
    int requestsOf(const QString& kind)
    {
        m_serverLog += QString::fromUtf8(server.output());
        return int(m_serverLog.count(kind));
    }

    TestServerProcess server;

private:
    bool onLoopback() const { return m_resolver.startsWith(QLatin1String("127.")); }

    QString m_tag;
    QString m_resolver;
    std::unique_ptr<NetNamespace> m_ns;
    std::unique_ptr<NetNamespace::Entered> m_inside;
    SilentNameServer m_silent;
    QProcess* m_dnsmasq = nullptr;
    QString m_serverLog;
};

// Kill: SIGKILL, as a crash or a power cut ends it: no handler runs.
enum class End { Sigterm, Sigint, CloseWindow, Kill };

struct EndCase {
    const char* name;
    End end;
};

// plenvix-start-child on a home, with the lines it printed.
class StartChild {
public:
    ~StartChild()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool start(const QString& home, const QStringList& args = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PLENVIX_HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PLENVIX_MODULE_DIR"), QFileInfo(appExecutable()).absolutePath());
        // No modem or network service of this machine.
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/plenvix-test"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/plenvix-test"));
        m_process.setProcessEnvironment(env);
        m_process.start(startChildExecutable(), args);
        return m_process.waitForStarted(10000);
    }
    // Whether a line starting with word has come, waiting up to ms for it.
    bool waitLine(const QString& word, int ms) { return !waitAny({word}, ms).isEmpty(); }
    // The first of the words whose line has come, waiting up to ms; "" when none did.
    QString waitAny(const QStringList& words, int ms)
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            while (m_process.canReadLine())
                m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
            for (const QString& line : std::as_const(m_lines))
                for (const QString& word : words)
                    if (line.section(QLatin1Char(' '), 0, 0) == word)
                        return word;
            if (waited.elapsed() >= ms || m_process.state() == QProcess::NotRunning)
                return {};
            m_process.waitForReadyRead(20);
        }
    }
    bool saw(const QString& line) const { return m_lines.contains(line); }
    QString lines() const { return m_lines.join(QStringLiteral(" | ")); }
    void end(End how)
    {
        switch (how) {
        case End::Sigterm:
            ::kill(pid_t(m_process.processId()), SIGTERM);
            break;
        case End::Sigint:
            ::kill(pid_t(m_process.processId()), SIGINT);
            break;
        case End::CloseWindow:
            m_process.write("close\n");
            m_process.waitForBytesWritten(1000);
            break;
        case End::Kill:
            ::kill(pid_t(m_process.processId()), SIGKILL);
            break;
        }
    }
    // Ends it as asked and waits until it has gone; whether it exited with 0
    // (killed: whether the kill ended it).
    bool endAndWait(End how)
    {
        end(how);
        if (!m_process.waitForFinished(30000))
            return false;
        waitAny({}, 0);
        if (how == End::Kill)
            return m_process.exitStatus() == QProcess::CrashExit;
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QStringList m_lines;
};

QString freshHome(const QString& name)
{
    const QString home = homeDir() + QLatin1Char('/') + name;
    QDir(home).removeRecursively();
    QDir().mkpath(home + QStringLiteral("/Documents"));
    return home;
}

// The application's settings file on a home.
QString settingsFile(const QString& home)
{
    return home + QStringLiteral("/settings.ini");
}

void store(const QString& home, const QVariantMap& values)
{
    QSettings settings(settingsFile(home), QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it)
        settings.setValue(it.key(), it.value());
}

// A stored value; invalid when the key holds none.
QVariant storedValue(const QString& home, const QString& key)
{
    return QSettings(settingsFile(home), QSettings::IniFormat).value(key);
}

} // namespace

// The number is stored only once the server has accepted it: ended while
// the registration waits, the next start asks again; that registration is
// the one the server holds.
TEST(EndDuringServerWait, AnEndDuringTheRegistrationLeavesNoNumberAndTheNextStartAsksAgain)
{
    Phone phone(QStringLiteral("endreg"));
    phone.open();
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure())
        return;
    const EndCase cases[] = {
        {"SIGTERM", End::Sigterm},
        {"SIGINT", End::Sigint},
        {"closing the window", End::CloseWindow},
    };
    int registered = phone.registrations();
    ASSERT_EQ(registered, 0);
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(phone.silence());
        const QString home = freshHome(QStringLiteral("endreg-%1").arg(int(c.end)));
        // The home city was chosen before; the registration needs only the number.
        store(home, {{DefaultsKeys::ServerAddress, phone.serverUrl()},
                     {DefaultsKeys::PhoneLocationProv, QStringLiteral("浙江省")},
                     {DefaultsKeys::PhoneLocationCity, QStringLiteral("杭州市")}});

        // First start: the number typed and sent; the request waits on the
        // name server when the end comes.
        {
            StartChild app;
            ASSERT_TRUE(app.start(home, {QStringLiteral("register"), kNumber}));
            ASSERT_TRUE(app.waitLine(QStringLiteral("sent"), 30000)) << app.lines().toStdString() << app.errors().toStdString();
            ASSERT_TRUE(waitFor([&] { return phone.askedForServer(); }, 10000)) << "the request looks the server up";
            spin(300);
            EXPECT_TRUE(app.waitAny({QStringLiteral("alert")}, 0).isEmpty()) << "no outcome yet: " << app.lines().toStdString();
            EXPECT_TRUE(app.endAndWait(c.end)) << app.lines().toStdString() << app.errors().toStdString();
            EXPECT_TRUE(app.saw(QStringLiteral("ended"))) << app.lines().toStdString();
        }
        EXPECT_FALSE(storedValue(home, DefaultsKeys::PhoneNumber).isValid()) << "no number without the server's word";
        EXPECT_EQ(phone.registrations(), registered);

        // Second start, the name server answering: the registration screen
        // again, whose registration the server then holds.
        ASSERT_NO_FATAL_FAILURE(phone.answer());
        {
            StartChild app;
            ASSERT_TRUE(app.start(home, {QStringLiteral("register"), kNumber}));
            EXPECT_EQ(app.waitAny({QStringLiteral("registration"), QStringLiteral("home")}, 30000),
                      QStringLiteral("registration"))
                << app.lines().toStdString();
            ASSERT_TRUE(app.waitLine(QStringLiteral("home"), 30000)) << app.lines().toStdString();
            EXPECT_TRUE(app.saw(QStringLiteral("alert \\r\\n注册成功！\\r\\n"))) << app.lines().toStdString();
            EXPECT_TRUE(app.endAndWait(End::Sigterm)) << app.errors().toStdString();
        }
        EXPECT_EQ(storedValue(home, DefaultsKeys::PhoneNumber).toString(), kNumber);
        EXPECT_EQ(phone.registrations(), ++registered) << "exactly one registration more";
        EXPECT_EQ(neverfrozen::queryValue(phone.server.dataDir() + QStringLiteral("/testserver.sqlite"),
                                          "select isdn from registration order by id desc limit 1")
                      .value_or(QString()),
                  kNumber);
    }
}

// Ended while the first test-script update of a registered home waits on
// the name server, also killed with no handler run, the home is left
// without the day's update: the next start runs it, and the test screens'
// targets are stored.
TEST(EndDuringServerWait, AnEndDuringTheFirstScriptUpdateLeavesItToTheNextStart)
{
    Phone phone(QStringLiteral("endscr"));
    phone.open();
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure())
        return;
    const EndCase cases[] = {
        {"SIGTERM", End::Sigterm},
        {"closing the window", End::CloseWindow},
        {"SIGKILL", End::Kill},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(phone.silence());
        const QString home = freshHome(QStringLiteral("endscr-%1").arg(int(c.end)));
        // Registered, no test script stored or fetched yet.
        store(home, {{DefaultsKeys::ServerAddress, phone.serverUrl()},
                     {DefaultsKeys::PhoneNumber, kNumber},
                     {DefaultsKeys::PhoneLocationProv, QStringLiteral("浙江省")},
                     {DefaultsKeys::PhoneLocationCity, QStringLiteral("杭州市")}});
        const QString database = home + QStringLiteral("/Documents/data.sqlite");
        // The stand-in's log of the cases before, read to its end.
        spin(300);
        const int requests = phone.requestsOf(QStringLiteral("BobScriptRequest"));

        // First start: the home screen's update waits on the name server.
        {
            StartChild app;
            ASSERT_TRUE(app.start(home));
            ASSERT_EQ(app.waitAny({QStringLiteral("home"), QStringLiteral("registration")}, 30000), QStringLiteral("home"))
                << app.lines().toStdString() << app.errors().toStdString();
            ASSERT_TRUE(app.waitLine(QStringLiteral("update"), 10000)) << app.lines().toStdString();
            ASSERT_TRUE(waitFor([&] { return phone.askedForServer(); }, 10000)) << "the update looks the server up";
            spin(300);
            EXPECT_TRUE(app.endAndWait(c.end)) << app.lines().toStdString() << app.errors().toStdString();
        }
        EXPECT_LE(neverfrozen::countIn(database, "select count(*) from Ping_Config"), 0) << "nothing stored yet";
        EXPECT_FALSE(storedValue(home, DefaultsKeys::UpdateConfigDate).isValid()) << "the update told no outcome";

        // Second start, the name server answering: the update runs and the
        // targets arrive.
        ASSERT_NO_FATAL_FAILURE(phone.answer());
        {
            StartChild app;
            ASSERT_TRUE(app.start(home));
            ASSERT_TRUE(app.waitLine(QStringLiteral("home"), 30000)) << app.lines().toStdString();
            EXPECT_TRUE(waitFor([&] { return neverfrozen::countIn(database, "select count(*) from HttpRate_Config") > 0; },
                                20000))
                << "the test screens have targets; lines: " << app.lines().toStdString();
            // The update told its outcome: the day's date is stored (the
            // overlay may come and go between two looks of the child).
            EXPECT_TRUE(waitFor(
                [&] { return storedValue(home, DefaultsKeys::UpdateConfigDate).toDateTime().date() == QDate::currentDate(); },
                20000))
                << app.lines().toStdString();
            EXPECT_TRUE(app.endAndWait(End::Sigterm)) << app.errors().toStdString();
        }
        // The stand-in's log is read as it comes; a second request would
        // have come with the first.
        waitFor([&] { return phone.requestsOf(QStringLiteral("BobScriptRequest")) > requests; }, 10000);
        spin(300);
        EXPECT_EQ(phone.requestsOf(QStringLiteral("BobScriptRequest")), requests + 1) << "the update ran once, at the second start";
        EXPECT_GT(neverfrozen::countIn(database, "select count(*) from Ping_Config"), 0);
        EXPECT_EQ(storedValue(home, DefaultsKeys::UpdateConfigDate).toDateTime().date(), QDate::currentDate());
    }
}
