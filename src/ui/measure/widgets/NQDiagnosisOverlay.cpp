/*
 * Ties a progress overlay to a run of the analyzer plan, from showing it and starting the plan to
 * removing it when the plan ends or is stopped.
 */
#include "ui/measure/widgets/NQDiagnosisOverlay.h"

#include "plans/NQAnalyzerPlan.h"

#include <QVariant>

namespace NQDiagnosisOverlay {

void start(QWidget* content, QPointer<ProgressHUD>& hud, NQAnalyzerPlan& plan,
           NQAnalyzerPlanDelegate* delegate, const QString& url, int wsno, const QString& name)
{
    if (content) {
        hud = ProgressHUD::showHUDAddedTo(content, true);
        hud->setLabelText(QStringLiteral("正在进行诊断测试"));
    }
    // The old tasks go before the new one is added, and the delegate is set before runPlan() so
    // that it is in place when the run begins.
    plan.clearAllTask();
    plan.addTaskWithParaWsno(wsno, url, name);
    plan.setDelegate(delegate);
    plan.runPlan();
}

void showStage(ProgressHUD* hud, QObject* plan)
{
    if (!plan || !hud)
        return;
    // A missing property reads as 0 and, like other unlisted values, leaves the last text
    // standing.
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

void hide(QWidget* content)
{
    if (content)
        ProgressHUD::hideAllHUDsForView(content, true);
}

bool stop(QWidget* content, NQAnalyzerPlan* plan, NQAnalyzerPlanDelegate* delegate)
{
    // The delegate is compared before stopRun() is called, so another screen's diagnosis keeps
    // running.
    if (!plan || plan->delegate() != delegate || !plan->stopRun())
        return false;
    if (content)
        ProgressHUD::hideAllHUDsForView(content, false);
    return true;
}

} // namespace NQDiagnosisOverlay
