// The reason of a failed transfer as the tester reads it, on the road a
// tester takes: the plan runner pushes the live screen, the real task runs
// its probe against a loopback port that refuses every connection, and the
// screen ends as failed with the reason in the interface's words under its
// end text, in the end alert and in the info line that keeps it (the
// probes and their events keep the client's own words).
//
// With PLENVIX_SCREENSHOT_DIR set, the speed test's end with its reason is
// saved there at 320x480 as speed-test-refused-reason.png.
#include "../../LiveScreenRoad.h"

#include "IcmpEchoRecorder.h"

#include "config/NQFtpConfig.h"
#include "config/NQHttpRateConfig.h"
#include "platform/ui/Storyboard.h"
#include "ui/measure/live/NQSpeedTestViewController.h"

#include <QScrollArea>
#include <QScrollBar>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace plenvix::test;
using liveroad::LiveScreenRoad;

namespace {

// A loopback port bound but never listening: every connection to it is
// refused by the system, for as long as the object lives.
class RefusingPort {
public:
    RefusingPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~RefusingPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

class FailureReasonScreens : public LiveScreenRoad {
protected:
    void SetUp() override
    {
        LiveScreenRoad::SetUp();
        Storyboard::storyboardWithName(Storyboard::mainStoryboardName())
            .registerViewController<NQSpeedTestViewController>(NQSpeedTestViewController::StoryboardIdentifier);
        ASSERT_NE(refusing.port(), 0);
    }

    // Waits for the failed end of a live screen.
    bool endsAsFailed(NQBaseViewController* screen, int timeoutMs)
    {
        return waitFor([&] {
            return stopTitle(screen) == NQBaseViewController::FailedTitle
                || stopTitle(screen) == NQBaseViewController::FinishedTitle;
        }, timeoutMs) && stopTitle(screen) == NQBaseViewController::FailedTitle;
    }

    RefusingPort refusing;
};

} // namespace

// A download from a port that refuses the connection: after the pre-test
// ping (ICMP on loopback) the rate session fails at once.
TEST_F(FailureReasonScreens, SpeedTestToARefusedPortTellsWhyInChinese)
{
    QString why;
    if (!canOpenIcmpSocket(&why))
        GTEST_SKIP() << why.toStdString();
    NQHttpRateConfig row;
    row.setID(1);
    row.setName(QStringLiteral("本地测速"));
    row.setDesName(QStringLiteral("测速服务器"));
    row.setDest(QStringLiteral("http://127.0.0.1:%1/download/3000000").arg(refusing.port()));
    row.setTransMode(QStringLiteral("1"));
    row.setTimeout(10);
    row.setIsSelect(1);
    row.setCustomerSelected(1);
    row.setOneClickTest(1);
    row.commit();

    QPointer<NQSpeedTestViewController> screen = startScreen<NQSpeedTestViewController>(8);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(endsAsFailed(screen, 30000)) << screen->infoText().toStdString();

    const QString told = QStringLiteral("网络测速失败\n连接被拒绝");
    EXPECT_EQ(screen->infoText().toStdString(), told.toStdString());
    ASSERT_TRUE(waitFor([&] { return screen->endAlert() != nullptr; }, 10000));
    EXPECT_EQ(screen->endAlert()->message().toStdString(), told.toStdString());
    EXPECT_EQ(rowCount("Report_HttpRate"), 1) << "the failed download is stored";

    window->resize(320, 480);
    if (auto* area = qobject_cast<QScrollArea*>(screen->view()))
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    spin(50);
    saveScreen(QStringLiteral("speed-test-refused-reason"));

    // The reason stays on the screen once the alert has gone.
    ASSERT_TRUE(waitFor([&] { return screen->endAlert() == nullptr; }, 10000));
    EXPECT_EQ(screen->infoText().toStdString(), told.toStdString());
}

// An FTP server whose control port refuses the connection: the library's
// "Connection refused: 127.0.0.1:<port>" reads as the Chinese reason.
TEST_F(FailureReasonScreens, FtpToARefusedPortTellsWhyInChinese)
{
    NQFtpConfig row;
    row.setID(7);
    row.setName(QStringLiteral("本地FTP"));
    row.setDesName(QStringLiteral("下载服务器"));
    row.setIP(QStringLiteral("127.0.0.1"));
    row.setPort(QString::number(refusing.port()));
    row.setLogin(QStringLiteral("tester"));
    row.setPassword(QStringLiteral("secret"));
    row.setFileFullPath(QStringLiteral("/pub/1M.bin"));
    row.setTransMode(QStringLiteral("1"));
    row.setTimeout(10);
    row.setIsSelect(1);
    row.setOneClickTest(1);
    row.commit();

    QPointer<NQFtpViewController> screen = startScreen<NQFtpViewController>(1);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(endsAsFailed(screen, 30000)) << screen->taskInfo()->text().toStdString();

    const QString told = QStringLiteral("FTP测试失败\n连接被拒绝");
    ASSERT_NE(screen->endAlert(), nullptr);
    EXPECT_EQ(screen->endAlert()->message().toStdString(), told.toStdString());
    EXPECT_EQ(screen->taskInfo()->text().toStdString(), told.toStdString());
}
