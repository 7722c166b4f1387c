// The application's start as the window system sees it: the first frame is
// drawn before the accelerometer's plugins are looked for, before the
// location and motion modules are loaded and before the icon's image plugin
// is loaded; all still come, just after that frame.
// Qt's own logs tell the order: its widget painting log names each flush,
// its plugin log each plugin folder it reads.
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/DefaultsKeys.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

using plenvix::test::waitFor;

TEST(StartOrder, SensorsAndIconComeJustAfterTheFirstFrame)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    {
        QSettings settings(home.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        // A registered tester: the home screen stays in front, so its
        // accelerometer starts; the test script was fetched today, so no
        // request goes out.
        settings.setValue(DefaultsKeys::PhoneNumber, QStringLiteral("13800138000"));
        settings.setValue(DefaultsKeys::UpdateConfigDate, QDateTime::currentDateTime());
    }

    auto app = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PLENVIX_HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.widgets.painting=true;plenvix.module.info=true"));
    env.insert(QStringLiteral("QT_DEBUG_PLUGINS"), QStringLiteral("1"));
    // No bus: the radio monitor finds no modem service instead of asking
    // this machine's.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/plenvix-test"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/plenvix-test"));
    app->setProcessEnvironment(env);
    app->start(plenvix::test::appExecutable(), {});
    ASSERT_TRUE(app->waitForStarted(10000));

    QList<QByteArray> lines;
    QByteArray partial;
    auto indexOf = [&lines](const QByteArray& part) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(part))
                return i;
        return qsizetype(-1);
    };
    const QByteArray flush = "qt.widgets.painting: Flushing";
    const QByteArray sensors = "plugins/sensors\"";
    const QByteArray iconEngines = "plugins/iconengines\"";
    // The position source (the radio monitor's) and the accelerometer load
    // their modules when they start.
    const QByteArray location = "libplenvix-location.so";
    const QByteArray motion = "libplenvix-motion.so";
    const bool seen = waitFor(
        [&] {
            partial += app->readAllStandardError();
            // Bounded: only whole lines are kept, and the log of a start is
            // a few hundred of them.
            while (partial.contains('\n') && lines.size() < 100000) {
                const qsizetype end = partial.indexOf('\n');
                lines.append(partial.left(end));
                partial.remove(0, end + 1);
            }
            return indexOf(flush) >= 0 && indexOf(sensors) >= 0 && indexOf(iconEngines) >= 0
                   && indexOf(location) >= 0 && indexOf(motion) >= 0;
        },
        30000);
    const QString log = QString::fromUtf8(lines.join('\n').right(4000));
    EXPECT_EQ(app->state(), QProcess::Running) << log.toStdString();
    plenvix::test::stopChildProcess(app);
    ASSERT_TRUE(seen) << log.toStdString();
    EXPECT_LT(indexOf(flush), indexOf(sensors)) << "the sensors' plugins were looked for before the first frame";
    EXPECT_LT(indexOf(flush), indexOf(iconEngines)) << "the icon's image plugin was loaded before the first frame";
    EXPECT_LT(indexOf(flush), indexOf(location)) << "the location module was loaded before the first frame";
    EXPECT_LT(indexOf(flush), indexOf(motion)) << "the motion module was loaded before the first frame";
}
