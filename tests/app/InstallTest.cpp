// The installed programs as a user meets them: --version and --help answer
// without a display and without starting the application, and an install
// into a fresh prefix holds both programs, stripped, with their debug
// information beside them, and the modules loaded on first use where the
// installed programs find them, and runs, also for a user other than root.
#include "FtpPeer.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

struct ProgramRun {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs program with a bare environment: no display of any kind, HOME and
// the XDG folders in home.
ProgramRun runBare(const QString& program, const QStringList& args, const QString& home, const QStringList& prefix = {})
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home);
    if (prefix.isEmpty())
        process.start(program, args);
    else
        process.start(prefix.first(), prefix.mid(1) + QStringList{program} + args);
    ProgramRun run;
    if (!process.waitForStarted(10000))
        return run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

bool hasSection(const QString& file, const QByteArray& section)
{
    QByteArray out;
    plenvix::test::runCommand(QStringLiteral("readelf"), {"-S", "-W", file}, 20000, &out);
    return out.contains(section);
}

} // namespace

TEST(CommandLine, VersionAndHelpNeedNoDisplayAndStartNothing)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ProgramRun version = runBare(plenvix::test::appExecutable(), {"--version"}, home.path());
    EXPECT_EQ(version.code, 0) << version.err.toStdString();
    EXPECT_EQ(version.out, QByteArrayLiteral("plenvix " PLENVIX_VERSION "\n"));

    const struct {
        QStringList args;
    } helps[] = {{{"--help"}}, {{"-h"}}, {{"plenvix://x", "--help"}}};
    for (const auto& h : helps) {
        const ProgramRun help = runBare(plenvix::test::appExecutable(), h.args, home.path());
        EXPECT_EQ(help.code, 0) << h.args.join(' ').toStdString() << help.err.toStdString();
        EXPECT_TRUE(help.out.startsWith("usage: plenvix")) << help.out.toStdString();
        for (const char* option : {"--screenshot", "--version", "--help"})
            EXPECT_TRUE(help.out.contains(option)) << option;
    }
    // Nothing was started: no settings, no database, no log in the home.
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ').toStdString();

    // Without a display the application itself cannot start, and says so.
    const ProgramRun plain = runBare(plenvix::test::appExecutable(), {}, home.path());
    EXPECT_NE(plain.code, 0);
}

TEST(Install, IntoAFreshPrefixRunsAndFindsItsResources)
{
    if (QStandardPaths::findExecutable(QStringLiteral("readelf")).isEmpty())
        GTEST_SKIP() << "readelf is not installed";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Readable for every user, as an install prefix is.
    QFile::setPermissions(root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                           | QFileDevice::ExeOther);
    const QString prefix = root.path() + QStringLiteral("/prefix");
    QByteArray log;
    ASSERT_EQ(plenvix::test::runCommand(QStringLiteral("cmake"),
                                        {"--install", QDir::cleanPath(plenvix::test::binaryPath(QString())), "--prefix", prefix}, 120000,
                                        &log),
              0)
        << log.toStdString();

    const QString app = prefix + QStringLiteral("/bin/plenvix");
    const QString server = prefix + QStringLiteral("/bin/plenvix-testserver");
    for (const QString& program : {app, server}) {
        ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
        // Stripped of its debug information, which lies beside the prefix's
        // debug folder and is named in the program.
        EXPECT_FALSE(hasSection(program, ".debug_info")) << program.toStdString();
        EXPECT_TRUE(hasSection(program, ".gnu_debuglink")) << program.toStdString();
        const QString debug = prefix + QStringLiteral("/lib/debug") + prefix + QStringLiteral("/bin/")
            + QFileInfo(program).fileName() + QStringLiteral(".debug");
        EXPECT_TRUE(hasSection(debug, ".debug_info")) << debug.toStdString();
    }
    EXPECT_TRUE(QFile::exists(prefix + QStringLiteral("/share/applications/plenvix.desktop")));
    EXPECT_TRUE(QFile::exists(prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/plenvix.svg")));

    // The modules loaded on first use lie where an installed program looks:
    // a program linked like the application, put beside it, finds and
    // loads the video decoder (FFmpeg answers for the missing clip).
    for (const char* module : {"libplenvix-webengine.so", "libplenvix-video.so", "libplenvix-curl.so",
                               "libplenvix-media.so"})
        EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/lib/plenvix/") + QLatin1String(module)).isFile()) << module;
    {
        const QString child = prefix + QStringLiteral("/bin/plenvix-lazyload-child");
        ASSERT_TRUE(QFile::copy(plenvix::test::lazyLoadChildExecutable(), child));
        QTemporaryDir childHome;
        ASSERT_TRUE(childHome.isValid());
        const ProgramRun run = runBare(child, {QStringLiteral("file://%1/none.mp4").arg(childHome.path())},
                                       childHome.path());
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("\nvideo web=0 video=1 error=")) << run.out.toStdString() << run.err.toStdString();
        EXPECT_FALSE(run.out.contains("module")) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("\ncurl curl=1 ")) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("\nmedia multimedia=1 sound=ok")) << run.out.toStdString();
        QFile::remove(child);
    }
    // So is the FTP client: the child downloads from the FTP peer through it.
    EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/lib/plenvix/libplenvix-ftp.so")).isFile());
    if (plenvix::test::FtpPeer::unavailableReason().isEmpty()) {
        plenvix::test::FtpPeer peer;
        plenvix::test::FtpPeer::Options options;
        options.files = {QStringLiteral("pub/1M.bin=1048576")};
        ASSERT_TRUE(peer.start(options));
        const QString child = prefix + QStringLiteral("/bin/plenvix-lazyload-child");
        ASSERT_TRUE(QFile::copy(plenvix::test::lazyLoadChildExecutable(), child));
        QTemporaryDir childHome;
        ASSERT_TRUE(childHome.isValid());
        const ProgramRun run = runBare(
            child, {QStringLiteral("ftp"), peer.host(), QString::number(peer.port()), QStringLiteral("/pub/1M.bin")},
            childHome.path());
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("\nftp poco=1 done=1 bytes=1048576 last=File download success\n"))
            << run.out.toStdString() << run.err.toStdString();
        QFile::remove(child);
    }

    // And the position source and the accelerometer: the child replays an
    // NMEA log through the installed location module and switches the
    // accelerometer on through the installed motion module.
    for (const char* module : {"libplenvix-location.so", "libplenvix-motion.so"})
        EXPECT_TRUE(QFileInfo(prefix + QStringLiteral("/lib/plenvix/") + QLatin1String(module)).isFile()) << module;
    {
        const QString child = prefix + QStringLiteral("/bin/plenvix-lazyload-child");
        ASSERT_TRUE(QFile::copy(plenvix::test::lazyLoadChildExecutable(), child));
        QTemporaryDir childHome;
        ASSERT_TRUE(childHome.isValid());
        const ProgramRun run = runBare(
            child, {QStringLiteral("sensors"), plenvix::test::sourcePath(QStringLiteral("tests/radio/fixtures/walk.nmea"))},
            childHome.path());
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("\nlocation positioning=1 sensors=0 fix=39.915000,116.404000\n"))
            << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("\nmotion positioning=1 sensors=1 active=1\n"))
            << run.out.toStdString() << run.err.toStdString();
        QFile::remove(child);
    }

    // Run as a user without privileges when the test runs as root.
    QStringList asUser;
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    if (::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        asUser = {QStringLiteral("setpriv"), "--reuid=65534", "--regid=65534", "--clear-groups"};
        ASSERT_EQ(::chown(QFile::encodeName(home.path()).constData(), 65534, 65534), 0);
    }
    const ProgramRun version = runBare(server, {"--version"}, home.path(), asUser);
    EXPECT_EQ(version.code, 0) << version.err.toStdString();
    EXPECT_TRUE(version.out.contains(PLENVIX_VERSION)) << version.out.toStdString();

    // A screen renders from the installed program alone: fonts, icons and
    // texts come with it.
    const QString png = home.path() + QStringLiteral("/root.png");
    const ProgramRun shot = runBare(app, {"--screenshot", "DravinaVersionEntrySBID", png}, home.path(), asUser);
    EXPECT_EQ(shot.code, 0) << shot.err.toStdString();
    EXPECT_GT(QFileInfo(png).size(), 10000) << shot.err.toStdString();
}
