// The speed screen shows the figures of the target it names: a rate test of
// two targets run for real (plan runner, task, probes, the screen's pre-test
// ping over ICMP on loopback) against loopback peers, a fast one first and
// then one that fails (a refused connection for a download, an HTTP 413 for
// an upload). At the end the screen names the failed target and shows its
// own figures (no average, no peak: its stored row has none) beside its
// reason, never the fast target's peak.
#include "FreshDatabase.h"
#include "IcmpEchoRecorder.h"
#include "LiveScreenRun.h"
#include "LoopbackHttpServer.h"
#include "ScreenshotWhenAsked.h"
#include "WaitFor.h"
#include "../../../integration/RawPeer.h"

#include "config/NQHttpRateConfig.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Storyboard.h"
#include "reports/NQReportHttpRate.h"
#include "ui/measure/live/NQSpeedTestViewController.h"
#include "ui/measure/widgets/NQInfoView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>

using namespace plenvix::test;

namespace {

constexpr qint64 kFiguresUploadBytes = 2000000;

QString figuresPanelText(NQInfoView* view)
{
    return view->valueLabel()->text() + view->unitLabel()->text();
}

// A loopback port that refuses connections: one that was just free.
quint16 figuresRefusingPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

class SpeedScreenFigures : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        QString why;
        if (!canOpenIcmpSocket(&why))
            GTEST_SKIP() << "the pre-test ping needs ICMP on loopback: " << why.toStdString();
        Storyboard::storyboardWithName(Storyboard::mainStoryboardName())
            .registerViewController<NQSpeedTestViewController>(NQSpeedTestViewController::StoryboardIdentifier);
        run = std::make_unique<LiveScreenRun>();
        run->window->resize(320, 480);
    }
    void TearDown() override
    {
        run.reset();
        FreshDatabase::TearDown();
    }

    void storeTarget(int id, const QString& name, const QString& dest, const QString& transMode)
    {
        NQHttpRateConfig row;
        row.setID(id);
        row.setName(QStringLiteral("本地测速"));
        row.setDesName(name);
        row.setDest(dest);
        row.setTransMode(transMode);
        row.setUploadFileSize(QString::number(kFiguresUploadBytes));
        row.setTimeout(10);
        row.setIsSelect(1);
        row.setCustomerSelected(1);
        row.setOneClickTest(1);
        row.commit();
    }
    // Runs the code to its end; the screen, or null when it did not end.
    NQSpeedTestViewController* runToTheEnd(int code)
    {
        QPointer<NQSpeedTestViewController> screen = run->start<NQSpeedTestViewController>(code);
        if (!screen)
            return nullptr;
        const bool ended = waitFor(
            [&] {
                const QString title = screen->stopItem()->title();
                return title == QStringLiteral("测试失败") || title == QStringLiteral("测试完成");
            },
            40000);
        return ended ? screen.data() : nullptr;
    }
    QList<QVariantMap> storedRates()
    {
        return db().queryArray(QStringLiteral("select * from Report_HttpRate order by _id"));
    }

    std::unique_ptr<LiveScreenRun> run;
};

} // namespace

// A fast download, then a server that refuses the connection.
TEST_F(SpeedScreenFigures, ARefusedDownloadAfterAFastOneShowsItsOwnZeros)
{
    LoopbackHttpServer fast;
    fast.setHandler([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response r;
        r.body = QByteArray(4 << 20, 'x');
        r.pieces = 4;
        return r;
    });
    const quint16 refused = figuresRefusingPort();
    ASSERT_NE(refused, 0);
    storeTarget(1, QStringLiteral("快速下载"), fast.url(QStringLiteral("/download")), QStringLiteral("1"));
    storeTarget(1, QStringLiteral("拒绝下载"), QStringLiteral("http://127.0.0.1:%1/download").arg(refused),
                QStringLiteral("1"));

    NQSpeedTestViewController* screen = runToTheEnd(8);
    ASSERT_TRUE(screen);
    const QList<QVariantMap> rows = storedRates();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value("STATE").toString(), "1");
    EXPECT_GT(rows[0].value("DNMAXRATE").toDouble(), 0) << "the fast target had a peak";
    EXPECT_EQ(rows[1].value("STATE").toString(), "0");
    EXPECT_EQ(rows[1].value("DNMAXRATE").toDouble(), 0);

    EXPECT_EQ(screen->stopItem()->title(), "测试失败");
    EXPECT_EQ(screen->serverAddressText(), "拒绝下载");
    EXPECT_TRUE(screen->infoText().startsWith(QStringLiteral("网络测速失败\n"))) << screen->infoText().toStdString();
    EXPECT_EQ(figuresPanelText(screen->downloadPeakView()), "0bps") << "the refused target's own peak, not the fast one's";
    EXPECT_EQ(figuresPanelText(screen->downloadAverageView()), "0bps");
    EXPECT_EQ(figuresPanelText(screen->speedView()), "0bps");
    if (auto* area = qobject_cast<QScrollArea*>(screen->view()))
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    spin(20);
    saveScreenshotWhenAsked(run->window.get(), QStringLiteral("speed-test-refused-after-fast.png"));
}

// A fast upload, then a server that answers the upload with 413 before it
// has taken the body.
TEST_F(SpeedScreenFigures, AnUploadRefusedWith413AfterAFastOneShowsItsOwnZeros)
{
    ratetest::RawPeer fast([](int fd, const std::atomic<bool>& stop) {
        const qint64 early = ratetest::RawPeer::readHead(fd);
        if (early >= 0)
            ratetest::RawPeer::drain(fd, kFiguresUploadBytes - early, stop);
        ratetest::RawPeer::sendText(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        ::close(fd);
    });
    ratetest::RawPeer refusing([](int fd, const std::atomic<bool>& stop) {
        ratetest::RawPeer::readHead(fd);
        ratetest::RawPeer::sendText(fd, "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\n\r\n");
        while (!stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::close(fd);
    });
    ASSERT_TRUE(fast.listening());
    ASSERT_TRUE(refusing.listening());
    storeTarget(1, QStringLiteral("快速上传"), fast.url(QStringLiteral("/upload")).toString(), QStringLiteral("2"));
    storeTarget(1, QStringLiteral("上传被拒"), refusing.url(QStringLiteral("/upload")).toString(), QStringLiteral("2"));

    NQSpeedTestViewController* screen = runToTheEnd(9);
    ASSERT_TRUE(screen);
    const QList<QVariantMap> rows = storedRates();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value("STATE").toString(), "1");
    EXPECT_GT(rows[0].value("UPMAXRATE").toDouble(), 0) << "the fast target had a peak";
    EXPECT_EQ(rows[1].value("STATE").toString(), "0");
    EXPECT_EQ(rows[1].value("UPMAXRATE").toDouble(), 0);

    EXPECT_EQ(screen->stopItem()->title(), "测试失败");
    EXPECT_EQ(screen->serverAddressText(), "上传被拒");
    EXPECT_TRUE(screen->infoText().startsWith(QStringLiteral("网络测速失败\n"))) << screen->infoText().toStdString();
    EXPECT_TRUE(screen->infoText().contains(QStringLiteral("413"))) << screen->infoText().toStdString();
    EXPECT_EQ(figuresPanelText(screen->uploadPeakView()), "0bps") << "the refused target's own peak, not the fast one's";
    EXPECT_EQ(figuresPanelText(screen->uploadAverageView()), "0bps");
    if (auto* area = qobject_cast<QScrollArea*>(screen->view()))
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    spin(20);
    saveScreenshotWhenAsked(run->window.get(), QStringLiteral("speed-test-413-after-fast.png"));
}
