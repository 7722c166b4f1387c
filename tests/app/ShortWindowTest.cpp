// Every screen of scripts/screenshots.sh, built as the screenshot command
// builds it, used in a short window (320x480, as on small Linux phones and
// laptops) and in the design's 320x568: each page scrolls (keys, wheel,
// drag) to its end, where its last interactive control and the last row of
// each table lie whole in the window, under no page dots and no bar, and
// the control takes a tap; no screen shows a desktop scroll bar. Each
// screen runs in a child process of its own (plenvix-shortwindow-child),
// as each picture of the script is rendered by a process of its own. The
// live test screens are also used while their test runs and after it
// ended, where their status line must scroll into view whole as well.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct ScreenEntry {
    QString name;
    QString identifier;
    QString feed; // a recorded cell feed, relative to the repository
    bool registered = false;
};

// The SCREENS and REGISTERED lists of the script.
QList<ScreenEntry> screensOfTheScript()
{
    QFile script(plenvix::test::sourcePath(QStringLiteral("scripts/screenshots.sh")));
    if (!script.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(script.readAll());
    const auto block = [&text](const QString& name) {
        const QRegularExpression re(QStringLiteral("\\n%1=\\(([^)]*)\\)").arg(name));
        return re.match(text).captured(1);
    };
    QList<ScreenEntry> screens;
    const QRegularExpression entry(QStringLiteral("\"([a-z0-9-]+):([A-Za-z0-9_]+)(?::([^\"]+))?\""));
    for (auto it = entry.globalMatch(block(QStringLiteral("SCREENS"))); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        screens.append({m.captured(1), m.captured(2), m.captured(3), false});
    }
    const QStringList registered = block(QStringLiteral("REGISTERED")).split(QRegularExpression(QStringLiteral("\\s+")),
                                                                            Qt::SkipEmptyParts);
    for (ScreenEntry& screen : screens)
        screen.registered = registered.contains(screen.name);
    return screens;
}

struct ChildRun {
    ScreenEntry screen;
    QString label; // what the trace names
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QProcess> process;
};

// Starts the child for one screen in a home of its own: the advanced
// entries on (the whole test menu), and a registered tester where the
// script renders one.
std::unique_ptr<ChildRun> startChild(const ScreenEntry& screen, const QString& size,
                                     const QStringList& extra = {}, const QString& label = {})
{
    auto run = std::make_unique<ChildRun>();
    run->screen = screen;
    run->label = label.isEmpty() ? screen.name : label;
    run->home = std::make_unique<QTemporaryDir>(QDir(plenvix::test::homeDir()).filePath(screen.name + "-XXXXXX"));
    QFile settings(run->home->filePath(QStringLiteral("settings.ini")));
    if (settings.open(QIODevice::WriteOnly)) {
        QByteArray ini = "[General]\nFunction-Advance=true\n";
        // As the script writes it: number, home city, today's test script fetched.
        if (screen.registered)
            ini += "Phone-Number=13800138000\nMorvanta-Phone-Location-Prov=浙江省\nMorvanta-Phone-Location-City=杭州市\n"
                   "UpdateConfigDate="
                + QDate::currentDate().toString(Qt::ISODate).toUtf8() + "T00:00:00\n";
        settings.write(ini);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PLENVIX_HOME"), run->home->path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("PLENVIX_CELL_FEED"),
                       screen.feed.isEmpty() ? QString() : plenvix::test::sourcePath(screen.feed));
    run->process = std::make_unique<QProcess>();
    run->process->setProcessEnvironment(environment);
    run->process->setProcessChannelMode(QProcess::SeparateChannels);
    // Result runs for the second page of a two-page screen: a list longer
    // than the window.
    run->process->start(plenvix::test::shortWindowChildExecutable(),
                        QStringList{screen.identifier, size, QStringLiteral("15")} + extra);
    return run;
}

// Waits for a child and reports what it found.
void collect(ChildRun& run, const QString& size)
{
    const bool finished = run.process->waitForFinished(90000);
    const QString output = QString::fromUtf8(run.process->readAllStandardOutput());
    SCOPED_TRACE(QStringLiteral("%1 (%2) at %3:\n%4%5")
                     .arg(run.label, run.screen.identifier, size, output,
                          QString::fromUtf8(run.process->readAllStandardError().right(2000)))
                     .toStdString());
    if (!finished) {
        run.process->kill();
        run.process->waitForFinished(5000);
    }
    ASSERT_TRUE(finished);
    EXPECT_EQ(run.process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process->exitCode(), 0);
    EXPECT_TRUE(output.contains(QStringLiteral("done ") + run.screen.identifier));
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("FAIL")))
            ADD_FAILURE() << line.toStdString();
    }
}

void checkEveryScreen(const QString& size)
{
    const QList<ScreenEntry> screens = screensOfTheScript();
    // The script's list was read (the test menu is the screen of the fault
    // this test was written for).
    ASSERT_GE(screens.size(), 30);
    ASSERT_TRUE(std::any_of(screens.begin(), screens.end(),
                            [](const ScreenEntry& s) { return s.identifier == QLatin1String("taskMainVCID"); }));

    // A few children at a time.
    constexpr int Parallel = 3;
    QList<ScreenEntry> waiting = screens;
    std::vector<std::unique_ptr<ChildRun>> running;
    while (!waiting.isEmpty() || !running.empty()) {
        while (running.size() < Parallel && !waiting.isEmpty())
            running.push_back(startChild(waiting.takeFirst(), size));
        std::unique_ptr<ChildRun> run = std::move(running.front());
        running.erase(running.begin());
        collect(*run, size);
    }
}

} // namespace

TEST(ShortWindow, EveryScreenScrollsToItsLastControlIn320x480)
{
    checkEveryScreen(QStringLiteral("320x480"));
}

TEST(ShortWindow, EveryScreenReachesItsLastControlInTheDesignSize)
{
    checkEveryScreen(QStringLiteral("320x568"));
}

// Every live test screen while its test runs and after it ended (the
// events played as its task delivers them): scrolled to its end, its last
// control and its status line (the speed and FTP screens' info line, else
// its lowest text) show whole in the short window, with the text of that
// moment. The speed-test screen also as the rate part of the one-key plan,
// and after a failed transfer ("网络测速失败").
TEST(ShortWindow, EveryLiveScreenRunningAndEndedShowsItsStatusLineIn320x480)
{
    struct LiveCase {
        const char* name;
        const char* identifier;
        QStringList arguments;
    };
    const QList<LiveCase> cases = {
        {"speed-test", "NQSpeedTestViewController", {"--state", "running"}},
        {"speed-test", "NQSpeedTestViewController", {"--state", "ended"}},
        {"speed-test", "NQSpeedTestViewController", {"--state", "failed"}},
        {"one-key-rate", "NQSpeedTestViewController", {"--state", "running", "--one-key"}},
        {"one-key-rate", "NQSpeedTestViewController", {"--state", "failed", "--one-key"}},
        {"http-page", "NQHttpViewController", {"--state", "running"}},
        {"http-page", "NQHttpViewController", {"--state", "ended"}},
        {"ftp", "NQFtpViewController", {"--state", "running"}},
        {"ftp", "NQFtpViewController", {"--state", "ended"}},
        {"video", "NQMediaViewController", {"--state", "running"}},
        {"video", "NQMediaViewController", {"--state", "ended"}},
        {"ping", "NQPingViewController", {"--state", "running"}},
        {"ping", "NQPingViewController", {"--state", "ended"}},
        {"dns", "NQDNSViewController", {"--state", "running"}},
        {"dns", "NQDNSViewController", {"--state", "ended"}},
        {"traceroute", "NQTraceRouteViewController", {"--state", "running"}},
        {"traceroute", "NQTraceRouteViewController", {"--state", "ended"}},
    };
    const QString size = QStringLiteral("320x480");
    constexpr int Parallel = 3;
    QList<LiveCase> waiting = cases;
    std::vector<std::unique_ptr<ChildRun>> running;
    while (!waiting.isEmpty() || !running.empty()) {
        while (running.size() < Parallel && !waiting.isEmpty()) {
            const LiveCase c = waiting.takeFirst();
            const ScreenEntry screen{QString::fromLatin1(c.name), QString::fromLatin1(c.identifier), QString(), false};
            running.push_back(startChild(screen, size, c.arguments,
                                         QStringLiteral("%1 %2").arg(screen.name, c.arguments.join(QLatin1Char(' ')))));
        }
        std::unique_ptr<ChildRun> run = std::move(running.front());
        running.erase(running.begin());
        collect(*run, size);
    }
}
