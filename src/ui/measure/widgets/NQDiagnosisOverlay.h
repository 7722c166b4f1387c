// The diagnosis a live screen runs after a result below the plan's limit:
// an overlay "正在进行诊断测试" over the screen's content while the shared
// analyzer plan runs Ping, DNS and TraceRoute against the target, the stage in
// the overlay's details line, and the overlay gone when the plan finishes.
// The overlay covers the screen's own view, not the navigation bar above
// it: the bar's items (the stop item, "返回") stay within the tester's
// reach during the diagnosis, and the screen's content stays covered.
// The screens keep their own delegate methods and only call these.
#pragma once

#include "platform/ui/ProgressHUD.h"

#include <QPointer>
#include <QString>

class NQAnalyzerPlan;
class NQAnalyzerPlanDelegate;
class QObject;
class QWidget;

namespace NQDiagnosisOverlay {

// Shows the overlay (into hud) over content, the screen's view, when there
// is one, then restarts plan with the one target and delegate as its observer.
void start(QWidget* content, QPointer<ProgressHUD>& hud, NQAnalyzerPlan& plan,
           NQAnalyzerPlanDelegate* delegate, const QString& url, int wsno, const QString& name);

// Names the stage the plan has reached (its runningTaskType) in the overlay.
void showStage(ProgressHUD* hud, QObject* plan);

// Removes the overlay from the screen's view.
void hide(QWidget* content);

// The tester stops the test while its diagnosis runs: the diagnosis that
// delegate started ends (its stored results stay) and the overlay goes at
// once. False, and nothing changes, when no diagnosis of delegate runs.
bool stop(QWidget* content, NQAnalyzerPlan* plan, NQAnalyzerPlanDelegate* delegate);

} // namespace NQDiagnosisOverlay
