// The checks of a target the tester types into either custom-target form
// (the target selection page's own form and the configuration list's
// add-target form): an address without blanks or control characters, and
// every number within the range that a test script's value is held to
// (NQTargetLimits). A number outside its range is refused, never clamped,
// so the tester sees what is wanted and nothing is stored that differs
// from what was typed. Both forms refuse with the same alert: the problem
// as its title, what is wanted as its message, one button "确定".
#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace NQCustomTargetCheck {

// A number of a form: the field's label (without a colon), the
// configuration column it fills and the text typed.
struct TypedNumber {
    QString label;
    QString column;
    QString text;
};

struct Refusal {
    QString title;
    QString message;
};

// The refusal of a typed target of a configuration table ("Ping_Config",
// "Dns_Config", "TraceRoute_Config"); nothing when it may be stored. The
// address is taken without the blanks around it. An empty number is not
// checked: each form says what an empty field means.
std::optional<Refusal> check(const QString& tableName, const QString& address, const QList<TypedNumber>& numbers);

// Shows the refusal's alert.
void showRefusal(const Refusal& refusal);

} // namespace NQCustomTargetCheck
