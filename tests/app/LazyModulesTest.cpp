// The web engine and the video decoder are modules loaded on first use: the
// started application maps neither; a process linked like the application
// maps FFmpeg only once it plays a video address and the web engine only
// once it shows a page (Qt Multimedia, a module too, once it plays a
// sound); without the module files, the video run, the page and the sound
// end with an error that names the missing file, shown in an alert.
// The memory maps are read from processes that do not link the test's own
// libraries: the application itself and a child linked like it.
// The FTP client (POCO) is a module too: mapped once the first transfer
// starts, which then runs against a real FTP server; without the module the
// transfer ends on its failure path with the module's error and an alert.
#include "FtpPeer.h"
// libcurl, too, lives in a module: mapped only once an external-address
// look-up (on a worker) or a page fetch needs it; without the module both
// fail as an unanswered transfer does, and the log names the missing file.
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

QByteArray mapsOf(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// The mapped files whose names contain a word of the list.
QStringList mappedOf(const QByteArray& maps, const QList<QByteArray>& words)
{
    QStringList found;
    for (const QByteArray& line : maps.split('\n')) {
        for (const QByteArray& word : words) {
            if (line.contains(word))
                found << QString::fromUtf8(line.mid(line.lastIndexOf(' ') + 1));
        }
    }
    found.removeDuplicates();
    return found;
}

const QList<QByteArray> kEngineLibraries = {"libQt6WebEngine", "libavcodec.so", "libavformat.so", "libswscale.so",
                                            "libavutil.so"};
// Qt Multimedia and the sound server and audio codec libraries it brings.
const QList<QByteArray> kMediaLibraries = {"libQt6Multimedia", "libpulse", "libsndfile", "libFLAC", "libvorbis"};

const QList<QByteArray> kFtpLibraries = {"libPocoNet", "libPocoFoundation", "libpcre.so"};
const QList<QByteArray> kCurlLibraries = {"libcurl"};
const QList<QByteArray> kSensorsLibraries = {"libQt6Positioning", "libQt6Sensors"};

QProcessEnvironment childEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Under the address sanitizer the web engine's own library (not ours)
    // frees a page's object with a mismatched size when the page closes,
    // which would end the child before its later steps; that one check is
    // turned off for the child.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":new_delete_type_mismatch=0"));
    env.insert(QStringLiteral("PLENVIX_HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    return env;
}

// Runs the child with ARGS to its end (bounded); its output lines by their
// first word.
QMap<QString, QString> runChildWith(const QProcessEnvironment& env, const QStringList& args, QByteArray* err)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(plenvix::test::lazyLoadChildExecutable(), args);
    QMap<QString, QString> lines;
    if (!child.waitForStarted(10000))
        return lines;
    if (!child.waitForFinished(90000)) {
        child.kill();
        child.waitForFinished(5000);
    }
    *err = child.readAllStandardError();
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QString text = QString::fromUtf8(line);
        const qsizetype space = text.indexOf(QLatin1Char(' '));
        if (space > 0)
            lines.insert(text.left(space), text.mid(space + 1));
    }
    return lines;
}

// The video, page, transfer and media steps, the video from VIDEO-URL.
QMap<QString, QString> runChild(const QProcessEnvironment& env, const QString& videoUrl, QByteArray* err)
{
    return runChildWith(env, {videoUrl}, err);
}

} // namespace

// The application, started as a user starts it, has drawn its first screen
// (the monitor) and still maps no library of the web engine or of FFmpeg.
TEST(LazyModules, StartedApplicationMapsNeitherTheWebEngineNorFfmpeg)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = childEnvironment(home.path());
    // The painting log says when the first frame was handed over.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.widgets.painting=true"));
    auto app = std::make_unique<QProcess>();
    app->setProcessEnvironment(env);
    app->setProcessChannelMode(QProcess::SeparateChannels);
    app->start(plenvix::test::appExecutable(), {});
    ASSERT_TRUE(app->waitForStarted(10000));
    QByteArray err;
    QElapsedTimer timer;
    timer.start();
    while (!err.contains("Flushing") && timer.elapsed() < 30000 && app->state() == QProcess::Running) {
        app->waitForReadyRead(200);
        err += app->readAllStandardError();
    }
    ASSERT_TRUE(err.contains("Flushing")) << "no first frame: " << err.right(2000).toStdString();
    // What the start-up does right after its first frame counts too.
    QThread::msleep(1500);
    ASSERT_EQ(app->state(), QProcess::Running) << app->readAllStandardError().right(2000).toStdString();
    const QByteArray maps = mapsOf(app->processId());
    plenvix::test::stopChildProcess(app);
    ASSERT_FALSE(maps.isEmpty());
    EXPECT_FALSE(mappedOf(maps, {"libQt6Widgets"}).isEmpty()); // the map read is the application's
    EXPECT_EQ(mappedOf(maps, kEngineLibraries), QStringList());
    EXPECT_EQ(mappedOf(maps, kFtpLibraries), QStringList());
    EXPECT_EQ(mappedOf(maps, kCurlLibraries), QStringList());
    EXPECT_EQ(mappedOf(maps, kMediaLibraries), QStringList());
    // A first start shows the registration over the home screen: neither
    // the position source nor the accelerometer has started.
    EXPECT_EQ(mappedOf(maps, kSensorsLibraries), QStringList());
}

// Each module is mapped once its first user needs it, and works.
TEST(LazyModules, EachModuleIsMappedWhenFirstUsed)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QByteArray err;
    const QMap<QString, QString> out = runChild(childEnvironment(home.path()),
                                                QStringLiteral("file://%1/missing-clip.mp4").arg(home.path()), &err);
    EXPECT_EQ(out.value(QStringLiteral("start")), QStringLiteral("web=0 video=0")) << err.toStdString();
    // FFmpeg itself answers that the clip is not there.
    const QString video = out.value(QStringLiteral("video"));
    EXPECT_TRUE(video.startsWith(QStringLiteral("web=0 video=1 error="))) << video.toStdString() << err.toStdString();
    EXPECT_FALSE(video.contains(QStringLiteral("module"))) << video.toStdString();
    // Neither the video nor the page loads libcurl; the first transfer does.
    EXPECT_EQ(out.value(QStringLiteral("curl-start")), QStringLiteral("curl=0")) << err.toStdString();
    EXPECT_EQ(out.value(QStringLiteral("curl")), QStringLiteral("curl=1 lookup=none page=0")) << err.toStdString();
    EXPECT_FALSE(err.contains("no libcurl")) << err.toStdString();
    // Qt Multimedia: mapped by the first sound; the system's player answers
    // for an address where nothing listens.
    EXPECT_EQ(out.value(QStringLiteral("media-start")), QStringLiteral("multimedia=0")) << err.toStdString();
    EXPECT_EQ(out.value(QStringLiteral("media")), QStringLiteral("multimedia=1 sound=ok")) << err.toStdString();
    const QString session = out.value(QStringLiteral("media-session"));
    EXPECT_TRUE(session.contains(QStringLiteral("error")) && session.contains(QStringLiteral("finish")))
        << session.toStdString() << err.toStdString();
    if (out.contains(QStringLiteral("web-unavailable")))
        GTEST_SKIP() << "web engine: " << out.value(QStringLiteral("web-unavailable")).toStdString();
    EXPECT_EQ(out.value(QStringLiteral("web")), QStringLiteral("web=1 video=1 loaded=1"))
        << out.value(QStringLiteral("web-error")).toStdString() << err.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("alert")));
}

// Without the module files the video run and the page end with an error
// that names the missing file, and an alert says so on screen.
TEST(LazyModules, MissingModulesEndInAnErrorThatNamesThem)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    for (const char* file : {"libplenvix-video.so", "libplenvix-webengine.so", "libplenvix-curl.so",
                             "libplenvix-media.so"}) {
        for (const char* folder : {"/usr/local/lib/plenvix/", "/usr/lib/plenvix/"}) {
            if (QFile::exists(QString::fromLatin1(folder) + QString::fromLatin1(file)))
                GTEST_SKIP() << "an installed module is found: " << folder << file;
        }
    }
    QProcessEnvironment env = childEnvironment(home.path());
    // An empty folder first; the child's own folder has no module either.
    QDir(home.path()).mkpath(QStringLiteral("modules"));
    env.insert(QStringLiteral("PLENVIX_MODULE_DIR"), home.path() + QStringLiteral("/modules"));
    QByteArray err;
    const QMap<QString, QString> out =
        runChild(env, QStringLiteral("file://%1/missing-clip.mp4").arg(home.path()), &err);
    const QString video = out.value(QStringLiteral("video"));
    EXPECT_TRUE(video.startsWith(QStringLiteral("web=0 video=0 error="))) << video.toStdString() << err.toStdString();
    EXPECT_TRUE(video.contains(QStringLiteral("libplenvix-video.so was not found"))) << video.toStdString();
    EXPECT_TRUE(video.contains(home.path() + QStringLiteral("/modules"))) << video.toStdString();
    if (!out.contains(QStringLiteral("web-unavailable"))) {
        const QString web = out.value(QStringLiteral("web-error"));
        EXPECT_TRUE(web.contains(QStringLiteral("libplenvix-webengine.so was not found"))) << web.toStdString();
    }
    // No sound and no system player: the video session cannot run. It says
    // which module is missing, before any start, and stores no row.
    const QString media = out.value(QStringLiteral("media"));
    EXPECT_TRUE(media.startsWith(QStringLiteral("multimedia=0 error="))) << media.toStdString() << err.toStdString();
    EXPECT_TRUE(media.contains(QStringLiteral("libplenvix-media.so was not found"))) << media.toStdString();
    EXPECT_EQ(out.value(QStringLiteral("media-session")), QStringLiteral("error cannot-run=缺少媒体组件"))
        << err.toStdString();
    // An alert says so on screen (the last one up is printed last).
    const QString alert = out.value(QStringLiteral("alert"));
    EXPECT_TRUE(alert.startsWith(QStringLiteral("无法加载"))) << alert.toStdString() << err.toStdString();
    EXPECT_TRUE(err.contains("libplenvix-video.so was not found")) << err.toStdString();
    // The look-up and the page fetch end unanswered, without libcurl.
    EXPECT_EQ(out.value(QStringLiteral("curl")), QStringLiteral("curl=0 lookup=none page=0")) << err.toStdString();
    EXPECT_TRUE(err.contains("libplenvix-curl.so was not found")) << err.toStdString();
    EXPECT_TRUE(err.contains("page fetch: no libcurl")) << err.toStdString();
}

namespace {

// Runs the child's FTP download of /pub/1M.bin from a fresh FTP peer.
QMap<QString, QString> runFtpChild(const QProcessEnvironment& env, plenvix::test::FtpPeer& peer, QByteArray* err)
{
    QMap<QString, QString> lines;
    plenvix::test::FtpPeer::Options options;
    options.files = {QStringLiteral("pub/1M.bin=1048576")};
    QString error;
    if (!peer.start(options, &error)) {
        lines.insert(QStringLiteral("peer-error"), error);
        return lines;
    }
    return runChildWith(
        env, {QStringLiteral("ftp"), peer.host(), QString::number(peer.port()), QStringLiteral("/pub/1M.bin")}, err);
}

} // namespace

// POCO is mapped once the first FTP transfer starts, and the transfer runs
// through the module to its end.
TEST(LazyModules, FtpModuleIsMappedWhenTheFirstTransferRuns)
{
    if (const QString why = plenvix::test::FtpPeer::unavailableReason(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    plenvix::test::FtpPeer peer;
    QByteArray err;
    const QMap<QString, QString> out = runFtpChild(childEnvironment(home.path()), peer, &err);
    ASSERT_FALSE(out.contains(QStringLiteral("peer-error"))) << out.value(QStringLiteral("peer-error")).toStdString();
    EXPECT_EQ(out.value(QStringLiteral("ftp-start")), QStringLiteral("poco=0")) << err.toStdString();
    EXPECT_EQ(out.value(QStringLiteral("ftp")), QStringLiteral("poco=1 done=1 bytes=1048576 last=File download success"))
        << err.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("alert")));
    EXPECT_FALSE(peer.waitForEvent(QStringLiteral("file_sent")).isEmpty());
}

// Without the module file the transfer ends on its failure path: the done
// event counts nothing, the last log line names the missing file and the
// folders looked in, an alert says so, and the server never sees a login.
TEST(LazyModules, MissingFtpModuleEndsTheTransferWithAnErrorThatNamesIt)
{
    if (const QString why = plenvix::test::FtpPeer::unavailableReason(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    for (const char* folder : {"/usr/local/lib/plenvix/", "/usr/lib/plenvix/"}) {
        if (QFile::exists(QString::fromLatin1(folder) + QStringLiteral("libplenvix-ftp.so")))
            GTEST_SKIP() << "an installed module is found: " << folder;
    }
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = childEnvironment(home.path());
    QDir(home.path()).mkpath(QStringLiteral("modules"));
    env.insert(QStringLiteral("PLENVIX_MODULE_DIR"), home.path() + QStringLiteral("/modules"));
    plenvix::test::FtpPeer peer;
    QByteArray err;
    const QMap<QString, QString> out = runFtpChild(env, peer, &err);
    ASSERT_FALSE(out.contains(QStringLiteral("peer-error"))) << out.value(QStringLiteral("peer-error")).toStdString();
    const QString ftp = out.value(QStringLiteral("ftp"));
    EXPECT_TRUE(ftp.startsWith(QStringLiteral("poco=0 done=1 bytes=0 last=the module libplenvix-ftp.so was not found")))
        << ftp.toStdString() << err.toStdString();
    EXPECT_TRUE(ftp.contains(home.path() + QStringLiteral("/modules"))) << ftp.toStdString();
    const QString alert = out.value(QStringLiteral("alert"));
    EXPECT_TRUE(alert.startsWith(QStringLiteral("无法加载FTP传输组件|"))) << alert.toStdString() << err.toStdString();
    EXPECT_TRUE(alert.contains(QStringLiteral("libplenvix-ftp.so"))) << alert.toStdString();
    EXPECT_TRUE(peer.waitForEvent(QStringLiteral("login"), 500).isEmpty()) << "no session reached the server";
}

// Qt Positioning and Qt Sensors live in a module each (libplenvix-location.so,
// libplenvix-motion.so): the first NMEA replay maps Qt Positioning alone and
// delivers the log's first fix through the module; the accelerometer then
// maps Qt Sensors. Without the module files the replay fails with the
// location failure naming the missing file (and an alert), while the
// accelerometer stays switched on without readings and only the log, once,
// names its missing file.
TEST(LazyModules, SensorsModulesAreMappedWhenFirstUsed)
{
    struct Case {
        const char* name;
        bool modules;
    };
    for (const Case& c : {Case{"found", true}, Case{"missing", false}}) {
        SCOPED_TRACE(c.name);
        if (!c.modules) {
            for (const char* folder : {"/usr/local/lib/plenvix/", "/usr/lib/plenvix/"}) {
                for (const char* file : {"libplenvix-location.so", "libplenvix-motion.so"}) {
                    if (QFile::exists(QString::fromLatin1(folder) + QString::fromLatin1(file)))
                        GTEST_SKIP() << "an installed module is found: " << folder << file;
                }
            }
        }
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment env = childEnvironment(home.path());
        if (!c.modules) {
            QDir(home.path()).mkpath(QStringLiteral("modules"));
            env.insert(QStringLiteral("PLENVIX_MODULE_DIR"), home.path() + QStringLiteral("/modules"));
        }
        QByteArray err;
        const QMap<QString, QString> out = runChildWith(
            env, {QStringLiteral("sensors"), plenvix::test::sourcePath(QStringLiteral("tests/radio/fixtures/walk.nmea"))},
            &err);
        EXPECT_EQ(out.value(QStringLiteral("sensors-start")), QStringLiteral("positioning=0 sensors=0"))
            << err.toStdString();
        const QString location = out.value(QStringLiteral("location"));
        const QString motion = out.value(QStringLiteral("motion"));
        const QString alert = out.value(QStringLiteral("alert"));
        if (c.modules) {
            EXPECT_EQ(location, QStringLiteral("positioning=1 sensors=0 fix=39.915000,116.404000")) << err.toStdString();
            EXPECT_EQ(motion, QStringLiteral("positioning=1 sensors=1 active=1")) << err.toStdString();
            EXPECT_FALSE(out.contains(QStringLiteral("alert"))) << alert.toStdString();
        } else {
            EXPECT_TRUE(location.startsWith(QStringLiteral(
                "positioning=0 sensors=0 failed=no position source: the module libplenvix-location.so was not found")))
                << location.toStdString() << err.toStdString();
            EXPECT_TRUE(location.contains(home.path() + QStringLiteral("/modules"))) << location.toStdString();
            EXPECT_EQ(motion, QStringLiteral("positioning=0 sensors=0 active=1")) << err.toStdString();
            EXPECT_TRUE(alert.startsWith(QStringLiteral("无法加载定位组件|"))) << alert.toStdString();
            EXPECT_EQ(err.count("libplenvix-motion.so was not found"), 1) << err.toStdString();
        }
    }
}
