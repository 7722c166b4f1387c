// On a private Wi-Fi network (NetworkManager stand-in on a private bus) the
// page and video screens test nothing after a session: the stored row keeps
// the serial the session gave it, no diagnosis starts even for a result far
// beyond the threshold, and the next target runs at once.
#include "LiveScreenRoad.h"

#include "NetworkManagerMock.h"

#include "config/NQConfigAssistantHttp.h"
#include "config/NQConfigAssistantMedia.h"
#include "core/NQUtils.h"
#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "reports/NQReportHttp.h"
#include "reports/NQReportMediaRate.h"

using namespace plenvix::test;
using liveroad::LiveScreenRoad;

namespace {

// A task whose sessions the test plays; it records the screen's steps.
class SteppedTask : public NQTaskBaseClass {
public:
    int nextSessionCalls = 0;
    void runNextSession() override { ++nextSessionCalls; }
};

class LiveScreenOnPrivateWiFi : public LiveScreenRoad {
protected:
    void SetUp() override
    {
        LiveScreenRoad::SetUp();
        QString why;
        if (!nm.start(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(nm.joinWiFi(QStringLiteral("家里的网"), QStringLiteral("AA:BB:CC:DD:EE:07"), &why))
            << why.toStdString();
        ASSERT_TRUE(NQUtils::IsPrivateWLAN());
        NQConfigAssistantHttp page;
        page.setDelay_3g(1);
        page.setDelay_4g(1);
        page.setDelay_wifi(1);
        page.commit();
        NQConfigAssistantMedia video;
        video.setRate_3g(100000);
        video.setRate_4g(100000);
        video.setRate_wifi(100000);
        video.commit();
    }
    void TearDown() override
    {
        LiveScreenRoad::TearDown();
        nm.stop();
    }

    // The screen on the navigation stack with a stepped task of its type.
    template <class Screen>
    std::shared_ptr<Screen> show(int code, std::shared_ptr<SteppedTask>& task)
    {
        auto record = std::make_shared<NQTaskManager>();
        record->setTaskType(code);
        record->commit();
        task = NQTaskBaseClass::create<SteppedTask>();
        record->setTaskClass(task);
        auto screen = std::make_shared<Screen>();
        screen->setTaskManager(record);
        task->setTaskDelegate(screen.get());
        navigation->pushViewController(screen, false);
        EXPECT_TRUE(waitFor([&] { return screen->isAppeared(); }));
        return screen;
    }

    NetworkManagerMock nm;
};

} // namespace

TEST_F(LiveScreenOnPrivateWiFi, APoorPageStepsOnWithItsSerialAndNoDiagnosis)
{
    std::shared_ptr<SteppedTask> task;
    auto screen = show<NQHttpViewController>(4, task);
    auto report = std::make_shared<NQReportHttp>();
    report->setDESNAME(QStringLiteral("门户"));
    report->setDESURL(QStringLiteral("http://127.0.0.1:1/page"));
    report->setSTATE(QStringLiteral("0"));
    report->setPAGEDELAY(QStringLiteral("9000"));
    report->setWsno(0);
    report->commit();
    screen->onTaskSessionFinish({{"STATE", "0"}, {"Report", QVariant::fromValue(report)}});
    EXPECT_EQ(task->nextSessionCalls, 0) << "one second later";
    ASSERT_TRUE(waitFor([&] { return task->nextSessionCalls == 1; }, 3000));
    EXPECT_EQ(screen->hud(), nullptr);
    EXPECT_TRUE(screen->analyzerPlan()->analyzerResultArray()->isEmpty());
    EXPECT_EQ(db().rowCount("select wsno from Report_Http"), 0) << "the session's serial stays";
}

TEST_F(LiveScreenOnPrivateWiFi, APoorVideoStepsOnWithItsSerialAndNoDiagnosis)
{
    std::shared_ptr<SteppedTask> task;
    auto screen = show<NQMediaViewController>(10, task);
    auto report = std::make_shared<NQReportMediaRate>();
    report->setDESNAME(QStringLiteral("测试片"));
    report->setDESURL(QStringLiteral("http://127.0.0.1:1/clip.mp4"));
    report->setRATE(QStringLiteral("0"));
    report->setWsno(0);
    report->commit();
    screen->onTaskSessionFinish({{"report", QVariant::fromValue(report)}});
    ASSERT_TRUE(waitFor([&] { return task->nextSessionCalls == 1; }, 3000));
    EXPECT_EQ(screen->hud(), nullptr);
    EXPECT_TRUE(screen->analyzerPlan()->analyzerResultArray()->isEmpty());
    EXPECT_EQ(db().rowCount("select wsno from Report_MedioRate"), 0) << "the session's serial stays";
}
