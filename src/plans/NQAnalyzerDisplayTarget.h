// What the diagnosis runner needs of its result screen (storyboard
// identifier "AnalyzerDisplayVCID"): the list of titled result lists. The
// screen keeps the very list the runner collects into (shared, not a copy),
// one section per inner list and one row per entry.
#pragma once

#include <QList>
#include <QStringList>
#include <memory>

class NQAnalyzerDisplayTarget {
public:
    virtual ~NQAnalyzerDisplayTarget() = default;
    virtual void setDataAnalyzerArray(const std::shared_ptr<QList<QStringList>>& sections) = 0;
};
