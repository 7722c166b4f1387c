/*
 * Tests the crash handler from both ends. A child process crashes and the text it leaves is read
 * back here; the sending side runs in this process against a loopback server. The two meet in the
 * file at crashFilePath(), which is the same for both because the child is given this test's home.
 * A test that sends therefore needs a crash text first, either from the child or written directly.
 * Posts are waited for in the event loop, which the server needs as well, and the file's absence
 * marks an accepted one.
 */
#include "AppTestSupport.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/DeviceInfo.h"
#include "core/NQUncaughtExceptionHandler.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/HttpFeedbackService.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using plenvix::test::waitFor;

namespace {

// Runs the crashing child with this test's home; returns its crash text.
QString crashInChild(const QString& how, QProcess::ExitStatus* status = nullptr)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without the same home the child would leave its text where this process does not look.
    env.insert("PLENVIX_HOME", plenvix::test::homeDir());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(plenvix::test::crashChildExecutable(), {how});
    // A child that hangs is killed after 30 seconds, and the second wait lets it end before its
    // QProcess is destroyed. The result is then a null string and the status is left untouched.
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
        return QString();
    }
    if (status)
        *status = child.exitStatus();
    QFile file(NQUncaughtExceptionHandler::crashFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

// An exception nobody catches becomes the crash text: versions, banner, the
// exception's description and reason, and the call stack with the
// functions that threw, one per line and no line feed after the last.
TEST(CrashCapture, UncaughtExceptionInAChildBecomesTheCrashText)
{
    // Starts as the value that fails the check below, so a child that timed out is not taken for a
    // crash.
    QProcess::ExitStatus status = QProcess::NormalExit;
    const QString text = crashInChild("throw", &status);
    EXPECT_EQ(status, QProcess::CrashExit) << "the process still ends as a crash";
    // The versions are read in this process; the child, on the same system, must have written the
    // same ones.
    const QString head = QStringLiteral("SWVersion:%1  OSVersion:%2=============异常崩溃报告=============\nname:\n"
                                        "std::runtime_error: 下载速率计算溢出\nreason:\n下载速率计算溢出\n"
                                        "callStackSymbols:\n")
                             .arg(DeviceInfo::getBuildVer(), DeviceInfo::getOSVersion());
    ASSERT_TRUE(text.startsWith(head)) << text.left(400).toStdString();
    const QString stack = text.mid(head.size());
    EXPECT_TRUE(stack.contains("measureThroughput")) << stack.toStdString();
    // The bracket and the plus sign match a frame written as function and offset, so "main" inside
    // a path or a longer name does not count.
    EXPECT_TRUE(stack.contains("(main+")) << stack.toStdString();
    EXPECT_FALSE(stack.endsWith('\n'));
    EXPECT_FALSE(stack.contains("\n\n"));
    EXPECT_FALSE(QFile::exists(NQUncaughtExceptionHandler::crashFilePath() + ".tmp"));
}

// With no exception to describe, the name and reason are fixed texts and the layout stays the
// same.
TEST(CrashCapture, TerminateWithoutAnExceptionIsCaptured)
{
    const QString text = crashInChild("terminate");
    EXPECT_TRUE(text.contains("\nname:\nstd::terminate\nreason:\nterminate called without an active exception\n"))
        << text.left(300).toStdString();
}

// Three stack lines: exactly two line feeds between them, none after.
TEST(CrashCapture, CrashTextFormat)
{
    EXPECT_EQ(NQUncaughtExceptionHandler::crashText("1.0.0", "12", "desc", "why", {"a", "b", "c"}),
              "SWVersion:1.0.0  OSVersion:12=============异常崩溃报告=============\nname:\ndesc\nreason:\nwhy\n"
              "callStackSymbols:\na\nb\nc");
    // Without frames the heading's own line feed is the last character, unlike above, where the
    // text ends with the last frame.
    EXPECT_TRUE(NQUncaughtExceptionHandler::crashText("1", "2", "d", "r", {}).endsWith("callStackSymbols:\n"));
}

// The next launch posts the child's crash text to the feedback endpoint
// once, as the documented JSON, and the file is gone; a later launch finds
// nothing to send.
TEST(CrashCapture, NextLaunchPostsTheChildsCrashOnceOverHttp)
{
    const QString text = crashInChild("throw");
    ASSERT_FALSE(text.isEmpty());
    BodyRecordingServer server;
    UserDefaults::standard().setString(server.url("/feedback"), HttpFeedbackService::AddressSettingKey);
    auto service = std::make_unique<HttpFeedbackService>();
    service->setAppkey("a13c3f231e31b7f2f02e4de3");
    // The nested map must arrive as nested JSON objects; the phone number is looked up through
    // both levels below.
    service->setUserInfo({{"contact", QVariantMap{{"phone", "13800000000"}, {"plain", "ID"}}}});
    FeedbackService::setSharedInstance(std::move(service));

    // True says that a report was there to send, not that it was accepted: the refused post in the
    // next test returns true as well.
    EXPECT_TRUE(NQUncaughtExceptionHandler::sharedInstance().sendPendingCrashReport());
    ASSERT_TRUE(waitFor([&] { return !QFile::exists(NQUncaughtExceptionHandler::crashFilePath()); }));
    ASSERT_EQ(server.requests.size(), 1);
    const auto& request = server.requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/feedback");
    EXPECT_TRUE(request.contentType.startsWith("application/json"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    // The whole text must survive the JSON encoding, line feeds and Chinese characters included.
    EXPECT_EQ(body.value("content").toString(), text);
    EXPECT_EQ(body.value("type").toString(), "user_reply");
    EXPECT_EQ(body.value("gender").toString(), "");
    EXPECT_EQ(body.value("age_group").toString(), "");
    EXPECT_EQ(body.value("appkey").toString(), "a13c3f231e31b7f2f02e4de3");
    EXPECT_EQ(body.value("user_info").toObject().value("contact").toObject().value("phone").toString(), "13800000000");

    EXPECT_FALSE(NQUncaughtExceptionHandler::sharedInstance().sendPendingCrashReport());
    // Gives a stray second post time to arrive before the requests are counted again.
    plenvix::test::spin(100);
    EXPECT_EQ(server.requests.size(), 1);
}

// A server that refuses the post leaves the crash text for the next launch.
TEST(CrashCapture, RefusedPostKeepsTheCrashText)
{
    // Only the server's answer matters here, so the text is written directly and no child has to
    // crash.
    NQUncaughtExceptionHandler::writeCrashText("crash");
    BodyRecordingServer server;
    server.status = 500;
    UserDefaults::standard().setString(server.url("/feedback"), HttpFeedbackService::AddressSettingKey);
    FeedbackService::setSharedInstance(std::make_unique<HttpFeedbackService>());
    ASSERT_TRUE(NQUncaughtExceptionHandler::sharedInstance().sendPendingCrashReport());
    ASSERT_TRUE(waitFor([&] { return server.requests.size() == 1; }));
    // The server records a request before it answers, so the wait above can end before the refusal
    // is handled. The file is checked only after the reply has had time to arrive.
    plenvix::test::spin(200);
    EXPECT_TRUE(QFile::exists(NQUncaughtExceptionHandler::crashFilePath()));
}
