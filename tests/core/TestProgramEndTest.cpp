// The test program's own main(): a test that ends the process part way
// fails the run instead of passing it with the status it exited with.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>

namespace {

const char kExitVariable[] = "PLENVIX_TEST_EXIT_STATUS_OF_CASE";

// Ends the process with the status named in the environment, when it is
// set (only in the child that the test below starts).
TEST(TestProgramEnd, EndsTheProcessWhenAsked)
{
    if (!qEnvironmentVariableIsSet(kExitVariable))
        GTEST_SKIP() << "runs only inside the test below";
    std::exit(qEnvironmentVariableIntValue(kExitVariable));
}

TEST(TestProgramEnd, AnExitInsideATestFailsTheProgram)
{
    for (int status : {0, 3}) {
        SCOPED_TRACE(status);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kExitVariable), QString::number(status));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=TestProgramEnd.EndsTheProcessWhenAsked")});
        ASSERT_TRUE(child.waitForFinished(60000)) << "the child did not end within 60 s";
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 1) << output.constData();
        EXPECT_TRUE(output.contains("ended by a test before all tests ran")) << output.constData();
        EXPECT_FALSE(output.contains("[  PASSED  ]")) << output.constData();
    }
}

} // namespace
