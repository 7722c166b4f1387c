// A target row as the engine passes it around: one configuration record
// (a row of a per-test-type target table), shared by the task's row list,
// the session record and the probe that measures it. The engine itself
// never reads the row; task classes create the rows and probes read them,
// both with the full configuration classes at hand.
//
// A row travels in a QVariant as an NQConfigRow (QVariant::fromValue), for
// example as a property that a plan runner offers its tasks by name.
#pragma once

#include <QList>
#include <memory>

class NQConfigTable;

using NQConfigRow = std::shared_ptr<NQConfigTable>;
using NQConfigRows = QList<NQConfigRow>;
