// The owner interface of the diagnosis runner (NQAnalyzerPlan): the screen
// that started a diagnosis hears when each of its tasks starts (with the
// task's start dictionary) and when the diagnosis has finished. Each
// operation receives the runner and a parameter dictionary; every
// operation does nothing by default.
#pragma once

#include <QObject>
#include <QVariantMap>

class NQAnalyzerPlanDelegate {
public:
    virtual ~NQAnalyzerPlanDelegate() = default;

    // A task of the diagnosis has started; param is its start dictionary.
    // The runner's runningTaskType() (property "runningTaskType") names it.
    virtual void onAnalyzerPlanStart(QObject* plan, const QVariantMap& param) {}
    // The diagnosis has run its last task.
    virtual void onAnalyzerPlanFinish(QObject* plan, const QVariantMap& param) {}
    // Declared for owners; the runner does not send them.
    virtual void onAnalyzerPlanCancel(QObject* plan, const QVariantMap& param) {}
    virtual void onAnalyzerPlanError(QObject* plan, const QVariantMap& param) {}
    virtual void onAnalyzerPlanInfo(QObject* plan, const QVariantMap& param) {}
    virtual void onAnalyzerPlanLog(QObject* plan, const QVariantMap& param) {}
};
