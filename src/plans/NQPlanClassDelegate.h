// The owner interface of an on-demand plan runner (NQActivePlanClass and its
// one-key and multi-test variants): the screen that started the plan hears
// when it starts, finishes or was cancelled. Each operation receives the
// runner and a parameter dictionary (empty from the runners); every
// operation does nothing by default, so an owner overrides what it handles.
#pragma once

#include <QObject>
#include <QVariantMap>

class NQPlanClassDelegate {
public:
    virtual ~NQPlanClassDelegate() = default;

    // First thing of every run.
    virtual void onPlanStart(QObject* plan, const QVariantMap& param) {}
    // The last code has been run (or skipped); the plan record is stored.
    virtual void onPlanFinish(QObject* plan, const QVariantMap& param) {}
    // A cancelled test's screen was left; the plan ends without its
    // remaining codes.
    virtual void onPlanCancel(QObject* plan, const QVariantMap& param) {}
    // Declared for owners; no runner sends them.
    virtual void onPlanError(QObject* plan, const QVariantMap& param) {}
    virtual void onPlanInfo(QObject* plan, const QVariantMap& param) {}
    virtual void onPlanLog(QObject* plan, const QVariantMap& param) {}
};
