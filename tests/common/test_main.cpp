// main() of every test executable: Qt offscreen, then GoogleTest. Every test
// runs in a fresh temporary home (PLENVIX_HOME, XDG config and data folders)
// of its own, so a test finds no file, setting or database row that another
// test of the same process left behind; the fresh-home hooks then point the
// application's shared settings and database at the new home. At the end of
// every test, what it left on screen and its pending deletions go.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

void useHome(const QString& path)
{
    QDir().mkpath(path);
    qputenv("PLENVIX_HOME", path.toUtf8());
    qputenv("XDG_CONFIG_HOME", (path + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (path + "/data").toUtf8());
}

class FreshHomePerTest : public ::testing::EmptyTestEventListener {
public:
    explicit FreshHomePerTest(QString root) : m_root(std::move(root)) {}

    void OnTestStart(const ::testing::TestInfo& info) override
    {
        QString name = QString::fromUtf8(info.test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(info.name());
        for (QChar& c : name) {
            if (!c.isLetterOrNumber() && c != QLatin1Char('.') && c != QLatin1Char('_'))
                c = QLatin1Char('_');
        }
        useHome(QStringLiteral("%1/%2-%3").arg(m_root).arg(++m_count, 4, 10, QLatin1Char('0')).arg(name.left(120)));
        plenvix::test::runFreshHomeHooks();
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        plenvix::test::runTestEndHooks();
        // Objects the test handed to deleteLater() go now, not while the
        // next test runs against its own home.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private:
    QString m_root;
    int m_count = 0;
};

// True in the process GoogleTest starts from this executable to run one
// death test (it reads the flag off the command line, so ask before it).
bool isDeathTestChild(int argc, char** argv)
{
    static const char kFlag[] = "--gtest_internal_run_death_test";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0)
            return true;
    }
    return false;
}

// A test that ends the process (std::exit, a code path that quits the
// program) would stop the run part way with whatever status it gave: 0
// reads as passed though the later tests never ran. While GoogleTest runs,
// an exit of this process (not of a child forked from it) fails instead.
bool g_testsRunning = false;
pid_t g_mainPid = 0;

void failExitDuringTests()
{
    if (g_testsRunning && ::getpid() == g_mainPid) {
        std::fprintf(stderr, "\nthe test program was ended by a test before all tests ran (status 1 instead)\n");
        std::fflush(nullptr);
        ::_exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // A death test's process ends without running destructors, so a
    // temporary folder of its own would stay behind: it makes its homes
    // inside the home of the test that started it (whose folder the
    // starting process removes) instead.
    const QString parentHome = qEnvironmentVariable("PLENVIX_HOME");
    const bool inDeathTest = isDeathTestChild(argc, argv);
    const bool deathTestChild = inDeathTest && !parentHome.isEmpty();
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QTemporaryDir> temporary;
    QString root;
    if (deathTestChild) {
        root = parentHome + QStringLiteral("/death-test");
        if (!QDir().mkpath(root))
            return 2;
    } else {
        temporary = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/plenvix-test-XXXXXX"));
        if (!temporary->isValid())
            return 2;
        root = temporary->path();
    }
    useHome(root);
    // Maps draw no tiles unless a test names a tile server on loopback.
    qputenv("PLENVIX_MAP_TILE_ADDRESS", QByteArray());
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The modules loaded on first use (web engine, video decoder) lie
    // beside the application executable of this build.
    if (qEnvironmentVariableIsEmpty("PLENVIX_MODULE_DIR"))
        qputenv("PLENVIX_MODULE_DIR", QFileInfo(plenvix::test::appExecutable()).absolutePath().toUtf8());
    // The web engine, loaded after the application object exists, shares
    // its drawing contexts with it (as in the application's main()).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("plenvix"));
    QCoreApplication::setApplicationName(QStringLiteral("plenvix-tests"));
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomePerTest(root));
    // A death test's child ends by design: it keeps the usual exit.
    if (!inDeathTest) {
        g_mainPid = ::getpid();
        std::atexit(failExitDuringTests);
        g_testsRunning = true;
    }
    const int result = RUN_ALL_TESTS();
    g_testsRunning = false;
    return result;
}
