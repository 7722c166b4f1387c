#include "ui/measure/widgets/NQDiagnosisOverlay.h"

#include "plans/NQAnalyzerPlan.h"
#include "platform/ui/NavigationController.h"

#include <QVariant>

namespace NQDiagnosisOverlay {

void start(NavigationController* navigation, QPointer<ProgressHUD>& hud, NQAnalyzerPlan& plan,
           NQAnalyzerPlanDelegate* delegate, const QString& url, int wsno, const QString& name)
{
    if (navigation) {
        hud = ProgressHUD::showHUDAddedTo(navigation->view(), true);
        hud->setLabelText(QStringLiteral("正在进行诊断测试"));
    }
    plan.clearAllTask();
    plan.addTaskWithParaWsno(wsno, url, name);
    plan.setDelegate(delegate);
    plan.runPlan();
}

void showStage(ProgressHUD* hud, QObject* plan)
{
    if (!plan || !hud)
        return;
    switch (plan->property("runningTaskType").toInt()) {
    case 3:
        hud->setDetailsLabelText(QStringLiteral("Ping 测试中……"));
        break;
    case 5:
        hud->setDetailsLabelText(QStringLiteral("DNS 测试中……"));
        break;
    case 11:
        hud->setDetailsLabelText(QStringLiteral("TraceRoute 测试中……"));
        break;
    default:
        break;
    }
}

void hide(NavigationController* navigation)
{
    if (navigation)
        ProgressHUD::hideAllHUDsForView(navigation->view(), true);
}

bool stop(NavigationController* navigation, NQAnalyzerPlan* plan, NQAnalyzerPlanDelegate* delegate)
{
    if (!plan || plan->delegate() != delegate || !plan->stopRun())
        return false;
    if (navigation)
        ProgressHUD::hideAllHUDsForView(navigation->view(), false);
    return true;
}

} // namespace NQDiagnosisOverlay
