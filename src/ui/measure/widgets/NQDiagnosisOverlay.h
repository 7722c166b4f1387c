// The diagnosis a live screen runs after a result below the plan's limit:
// an overlay "正在进行诊断测试" over the navigation view while the shared
// analyzer plan runs Ping, DNS and TraceRoute against the target, the stage in
// the overlay's details line, and the overlay gone when the plan finishes.
// The screens keep their own delegate methods and only call these.
#pragma once

#include "platform/ui/ProgressHUD.h"

#include <QPointer>
#include <QString>

class NavigationController;
class NQAnalyzerPlan;
class NQAnalyzerPlanDelegate;
class QObject;

namespace NQDiagnosisOverlay {

// Shows the overlay (into hud) when there is a navigation view, then restarts
// plan with the one target and delegate as its observer.
void start(NavigationController* navigation, QPointer<ProgressHUD>& hud, NQAnalyzerPlan& plan,
           NQAnalyzerPlanDelegate* delegate, const QString& url, int wsno, const QString& name);

// Names the stage the plan has reached (its runningTaskType) in the overlay.
void showStage(ProgressHUD* hud, QObject* plan);

// Removes the overlay from the navigation view.
void hide(NavigationController* navigation);

// The tester stops the test while its diagnosis runs: the diagnosis that
// delegate started ends (its stored results stay) and the overlay goes at
// once. False, and nothing changes, when no diagnosis of delegate runs.
bool stop(NavigationController* navigation, NQAnalyzerPlan* plan, NQAnalyzerPlanDelegate* delegate);

} // namespace NQDiagnosisOverlay
