// main() of every test executable: a fresh temporary home (PLENVIX_HOME) for
// the documents folder and the settings, Qt offscreen, then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/plenvix-test-XXXXXX"));
    if (!home.isValid())
        return 2;
    qputenv("PLENVIX_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    // Maps draw no tiles unless a test names a tile server on loopback.
    qputenv("PLENVIX_MAP_TILE_ADDRESS", QByteArray());
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("plenvix"));
    QCoreApplication::setApplicationName(QStringLiteral("plenvix-tests"));
    return RUN_ALL_TESTS();
}
