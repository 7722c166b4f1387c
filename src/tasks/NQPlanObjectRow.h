// The in-memory target row that a diagnosis plan hands its ping, DNS and
// traceroute tasks: the plan runner (the task's planObject) offers it as a
// property read by name ("pingConfig", "dnsConfig", "tracerouteConfig"),
// a QVariant holding an NQConfigRow. Such rows are never stored.
#pragma once

#include "engine/NQConfigRow.h"

class NQTaskBaseClass;

// Appends the plan object's row under the property name to the task's rows
// when it is a row of class Config; sets hasSession.
template <class Config>
void appendPlanObjectRow(NQTaskBaseClass& task, const char* property);

// The row under the property name, or none.
NQConfigRow planObjectRow(const NQTaskBaseClass& task, const char* property);
// Appends the row when it passes the check; sets hasSession.
void appendCheckedRow(NQTaskBaseClass& task, const NQConfigRow& row, bool isOfTaskClass, const char* property);

template <class Config>
void appendPlanObjectRow(NQTaskBaseClass& task, const char* property)
{
    const NQConfigRow row = planObjectRow(task, property);
    appendCheckedRow(task, row, dynamic_cast<Config*>(row.get()) != nullptr, property);
}
