// Shared by the plan runner tests: stand-in live screens registered in the
// "Main" storyboard under the live screens' identifiers (each records the
// task events it gets and, with auto-back, pops itself when its task ends),
// an owner screen that records the plan events, a shown window holding the
// owner in a navigation controller, and a stand-in diagnosis result screen.
// One event log, in order, for everything: "Ping:start", "owner:finish", ...
#pragma once

#include "FreshDatabase.h"
#include "WaitFor.h"

#include "engine/NQTaskBaseClass.h"
#include "engine/NQTaskManager.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/UIAnimation.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "plans/NQAnalyzerDisplayTarget.h"
#include "plans/NQAnalyzerPlanDelegate.h"
#include "plans/NQLiveScreen.h"
#include "plans/NQPlanClassDelegate.h"
#include "tasks/NQTaskClasses.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

namespace plantest {

struct EventLog {
    QStringList lines;
    void add(const QString& line) { lines << line; }
    bool has(const QString& line) const { return lines.contains(line); }
    int count(const QString& line) const { return int(lines.count(line)); }
    // The lines that start with the prefix, in order.
    QStringList starting(const QString& prefix) const
    {
        QStringList out;
        for (const QString& l : lines)
            if (l.startsWith(prefix))
                out << l;
        return out;
    }
};

// The short name of a live screen identifier: "NQPingViewController" -> "Ping".
inline QString shortName(const QString& identifier)
{
    QString s = identifier;
    s.remove(QStringLiteral("NQ"));
    s.remove(QStringLiteral("ViewController"));
    return s;
}

class StandInLiveScreen : public ViewController, public NQLiveScreen {
public:
    StandInLiveScreen(const QString& identifier, EventLog* log)
        : name(shortName(identifier))
        , m_log(log)
    {
        setTitle(name);
    }

    void setTaskManager(const std::shared_ptr<NQTaskManager>& record) override { taskManager = record; }
    void setIsAutoBack(bool v) override { isAutoBack = v; }
    void setIsUpload(bool v) override { isUpload = v; }
    void setFtpType(int v) override { ftpType = v; }

    void onTaskStart(const QVariantMap& info) override { logEvent(QStringLiteral("start"), info); }
    void onTaskFinish(const QVariantMap& info) override
    {
        logEvent(QStringLiteral("finish"), info);
        endOfTest();
    }
    void onTaskCancel(const QVariantMap& info) override { logEvent(QStringLiteral("cancel"), info); }
    void onTaskError(const QVariantMap& info) override
    {
        logEvent(QStringLiteral("error"), info);
        endOfTest();
    }
    void onTaskInfo(const QVariantMap& info) override { logEvent(QStringLiteral("info"), info); }
    void onTaskLog(const QVariantMap& info) override { logEvent(QStringLiteral("log"), info); }
    void onTaskSessionStart(const QVariantMap& info) override { logEvent(QStringLiteral("sessionStart"), info); }
    void onTaskSessionFinish(const QVariantMap& info) override { logEvent(QStringLiteral("sessionFinish"), info); }
    void onTaskSessionError(const QVariantMap& info) override { logEvent(QStringLiteral("sessionError"), info); }

    // Leaves the screen as the back button does.
    void goBack()
    {
        if (NavigationController* nav = navigationController())
            nav->popViewControllerAnimated(true);
    }
    NQTaskBaseClass* task() const
    {
        if (!taskManager)
            return nullptr;
        auto t = taskManager->taskClass();
        return t ? &*t : nullptr;
    }

    QString name;
    std::shared_ptr<NQTaskManager> taskManager;
    bool isAutoBack = false;
    bool isUpload = false;
    int ftpType = -1;
    int infoCount = 0;
    // Called after each event has been logged (tests steer the screen here).
    std::function<void(StandInLiveScreen&, const QString&)> onEvent;

protected:
    void viewDidAppear(bool) override { m_log->add(name + QStringLiteral(":shown")); }

private:
    void logEvent(const QString& what, const QVariantMap& info)
    {
        Q_UNUSED(info);
        if (what == QLatin1String("info")) {
            ++infoCount; // progress is frequent: counted, not logged
        } else {
            m_log->add(name + QLatin1Char(':') + what);
        }
        if (onEvent)
            onEvent(*this, what);
    }
    // A one-key screen closes itself at the end of its test, from the event
    // loop, as the live screens do.
    void endOfTest()
    {
        if (!isAutoBack)
            return;
        QTimer::singleShot(0, this, [this] { goBack(); });
    }

    EventLog* m_log;
};

class OwnerScreen : public ViewController, public NQPlanClassDelegate, public NQAnalyzerPlanDelegate {
public:
    explicit OwnerScreen(EventLog* log)
        : m_log(log)
    {
        setTitle(QStringLiteral("owner"));
    }
    void onPlanStart(QObject*, const QVariantMap&) override { m_log->add(QStringLiteral("owner:planStart")); }
    void onPlanFinish(QObject*, const QVariantMap&) override { m_log->add(QStringLiteral("owner:planFinish")); }
    void onPlanCancel(QObject*, const QVariantMap&) override { m_log->add(QStringLiteral("owner:planCancel")); }
    void onAnalyzerPlanStart(QObject* plan, const QVariantMap&) override
    {
        m_log->add(QStringLiteral("owner:diagnosisStart:") + plan->property("runningTaskType").toString());
    }
    void onAnalyzerPlanFinish(QObject*, const QVariantMap&) override
    {
        m_log->add(QStringLiteral("owner:diagnosisFinish"));
    }

protected:
    void viewDidAppear(bool) override { m_log->add(QStringLiteral("owner:shown")); }

private:
    EventLog* m_log;
};

class StandInResultScreen : public ViewController, public NQAnalyzerDisplayTarget {
public:
    void setDataAnalyzerArray(const std::shared_ptr<QList<QStringList>>& s) override { sections = s; }
    std::shared_ptr<QList<QStringList>> sections;
};

inline const QStringList& liveScreenIdentifiers()
{
    static const QStringList ids {
        QStringLiteral("NQFtpViewController"),   QStringLiteral("NQPingViewController"),
        QStringLiteral("NQHttpViewController"),  QStringLiteral("NQDNSViewController"),
        QStringLiteral("NQSpeedTestViewController"), QStringLiteral("NQMediaViewController"),
        QStringLiteral("NQTraceRouteViewController"),
    };
    return ids;
}

// A fresh database, the stand-in screens in the "Main" storyboard, and an
// owner at the root of a navigation controller in a shown window. Every
// live screen made is kept (weakly) in `screens`, in order.
class PlanFixture : public FreshDatabase {
protected:
    void SetUp() override
    {
        FreshDatabase::SetUp();
        installTaskClasses();
        UIAnimation::setAnimationsEnabled(false);
        Storyboard& main = Storyboard::storyboardWithName(Storyboard::mainStoryboardName());
        main.clear();
        for (const QString& id : liveScreenIdentifiers()) {
            main.registerViewController(id, [this, id] {
                auto screen = std::make_shared<StandInLiveScreen>(id, &log);
                if (screenSetup)
                    screenSetup(*screen);
                screens << QPointer<ViewController>(screen.get());
                return screen;
            });
        }
        main.registerViewController(QStringLiteral("AnalyzerDisplayVCID"),
                                    [] { return std::make_shared<StandInResultScreen>(); });
        owner = std::make_shared<OwnerScreen>(&log);
        nav = std::make_shared<NavigationController>(owner);
        window = std::make_unique<Window>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        plenvix::test::waitFor([this] { return owner->isAppeared(); }, 5000);
        log.lines.clear();
    }
    void TearDown() override
    {
        window.reset();
        nav.reset();
        owner.reset();
        Storyboard::storyboardWithName(Storyboard::mainStoryboardName()).clear();
        UIAnimation::setAnimationsEnabled(true);
        FreshDatabase::TearDown();
    }

    StandInLiveScreen* screen(int i) const
    {
        return i < screens.size() ? dynamic_cast<StandInLiveScreen*>(screens.at(i).data()) : nullptr;
    }
    int count(const QString& table) { return db().rowCount(QStringLiteral("select count(*) from %1").arg(table)); }

    EventLog log;
    QList<QPointer<ViewController>> screens;
    std::function<void(StandInLiveScreen&)> screenSetup;
    std::shared_ptr<OwnerScreen> owner;
    std::shared_ptr<NavigationController> nav;
    std::unique_ptr<Window> window;
};

} // namespace plantest
