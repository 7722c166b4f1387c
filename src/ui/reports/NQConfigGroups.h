// The configuration groups of one test type as the configuration screens
// list them: the record of the type's target table, the statement whose
// n-th row stands for list position n, the number of groups, and the
// statement that clears the selection marks before a group is chosen.
//
// A group is the set of stored target rows of one table that share `Name`.
// Only the script's active part is listed: silent rows never, rows the
// tester added never (except that HTTP download rate lists by direction:
// its download rows only). The screens read the store through a new record
// on every call and keep no rows.
#pragma once

#include <QString>
#include <memory>

class NQConfigTable;

class NQConfigGroups {
public:
    explicit NQConfigGroups(int taskType);

    int taskType() const { return m_taskType; }

    // A new, empty record of the type's table; null for a code without one.
    std::unique_ptr<NQConfigTable> newRecord() const;
    // A new record loaded with the row of list position n (0-based); null
    // when the code has no table or the position is past the last group.
    std::unique_ptr<NQConfigTable> recordAt(int position) const;
    // How many groups the list shows (0 for a code without a table).
    int groupCount() const;
    // Whether a row of the item `ID` carries the selection mark.
    bool isSelectedItem(int itemId) const;
    // Clears the marks the way a new choice does: HTTP download rate only
    // on its active download rows, the other types on every row.
    void clearSelection() const;
    // Chooses the group at the position: clears the marks, then marks the
    // group's loaded row (and every row sharing its `ID` and `DesName`).
    // False when there is no group there.
    bool selectGroupAt(int position) const;

    // The clause after "select * from T " that lists the groups.
    QString groupClause() const;

private:
    int m_taskType;
};
