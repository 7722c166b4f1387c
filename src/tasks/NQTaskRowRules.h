// How a task picks its target rows. A run uses the rows of one test item
// (the rows of a configuration table that share `ID`): a first query finds
// the item's first row, a second one takes the item's rows (every row of the
// item, or those meeting a condition). Which queries a task runs depends on
// its run mode, which the plan runner sets through the task's flags:
//   silent    isSilence != 0 (silent-plan and diagnosis runs)
//   one-key   isOneKey (the one-key plan)
//   customer  isCustomerConfig (user-added targets)
//   selected  otherwise (the item chosen in the configuration screens)
// Each task class describes its queries per mode as NQRowRules; selectRows()
// runs them. Rows come back in stored order, each as a new record of the
// task's configuration class. When the first query finds no item, the run
// has no rows.
#pragma once

#include "engine/NQConfigRow.h"

#include <QString>
#include <functional>
#include <memory>

class NQConfigTable;
class NQTaskBaseClass;

enum class NQRunMode { Silent, OneKey, Customer, Selected };

// The run mode that a task's flags give, in the order above.
NQRunMode runModeOf(const NQTaskBaseClass& task);

// The query that finds the item: its first matching row.
struct NQItemQuery {
    enum class Kind {
        Silence,      // "WHERE isSilence=1"
        ActiveSelect, // "WHERE isSilence=0 AND isSelect=1"
        SelectWith,   // the clause as given after the table name ("WHERE ...")
        Where,        // " where " + the condition
    };
    Kind kind = Kind::ActiveSelect;
    QString clause;
};

// The query that takes the item's rows: every row with the item's `ID` when
// the condition is empty, else the rows meeting the condition, whose one
// parameter is the item's `ID` ("ID = ? AND customerSelected = 1").
struct NQItemRowsQuery {
    QString where;
};

struct NQModeRule {
    NQItemQuery item;
    NQItemRowsQuery rows;
};

struct NQRowRules {
    NQModeRule silent;
    NQModeRule oneKey;
    NQModeRule customer;
    NQModeRule selected;

    const NQModeRule& forMode(NQRunMode mode) const;
};

// Makes an empty record of a task's configuration class.
using NQConfigMaker = std::function<std::shared_ptr<NQConfigTable>()>;

template <class Config>
NQConfigMaker configMaker()
{
    return [] { return std::make_shared<Config>(); };
}

// Runs the two queries of a rule over the table of the maker's class.
NQConfigRows selectRows(const NQModeRule& rule, const NQConfigMaker& make);

// The rows of a task's run mode; sets the task's rows and hasSession.
void loadRowsByRules(NQTaskBaseClass& task, const NQRowRules& rules, const NQConfigMaker& make);
