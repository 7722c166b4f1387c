/*
 * Builds one fixed table of row queries per kind of task, each holding an item query and a rows
 * query for every run mode. A table is a static local, built on the first call and returned by
 * reference, so all callers share it and none may change it. The entries of a table are matched by
 * position, in the order silent, one-key, customer, selected: swapping two lines still compiles
 * but swaps the modes.
 */
#include "tasks/NQTaskRules.h"

namespace {

using Kind = NQItemQuery::Kind;

// Leaving out rowsWhere gives an empty condition, which takes every row of the item found. The
// clause is left empty for the kinds that carry their own text, Silence and ActiveSelect.
NQModeRule rule(Kind kind, const QString& clause, const QString& rowsWhere = QString())
{
    return NQModeRule{NQItemQuery{kind, clause}, NQItemRowsQuery{rowsWhere}};
}

const QString kChosenOfItem = QStringLiteral("ID = ? AND customerSelected = 1");

// The rate and FTP tasks have no customer targets: a customer run takes the
// rows a selected run takes.
NQRowRules customerAsSelected(const NQModeRule& silent, const NQModeRule& oneKey, const QString& selectedWith)
{
    // One rule serves both modes, so the two cannot drift apart. It has no rows condition: a run
    // takes the whole item, whatever customerSelected says.
    const NQModeRule selected = rule(Kind::SelectWith, selectedWith);
    return NQRowRules{silent, oneKey, selected, selected};
}

} // namespace

namespace NQTaskRules {

const NQRowRules& pickedTargets()
{
    // If item 5 has three rows and two have customerSelected = 1, a selected run takes those two
    // and a silent run takes all three. The customer clause only finds the item, so rows of it
    // that are not chosen run as well.
    static const NQRowRules rules{
        rule(Kind::Silence, {}),
        rule(Kind::Where, QStringLiteral(" OneClickTest = 1"), kChosenOfItem),
        rule(Kind::Where, QStringLiteral(" isCustomer = 1 AND customerSelected = 1")),
        rule(Kind::ActiveSelect, {}, kChosenOfItem),
    };
    return rules;
}

const NQRowRules& pages()
{
    static const NQRowRules rules{
        rule(Kind::Silence, {}),
        rule(Kind::Where, QStringLiteral(" OneClickTest = 1"), QStringLiteral("ID = ? AND OneClickSelected = 1")),
        rule(Kind::ActiveSelect, {}, kChosenOfItem),
        rule(Kind::ActiveSelect, {}, kChosenOfItem),
    };
    return rules;
}

const NQRowRules& httpRate()
{
    // The one-key condition is not empty, yet it filters by ID alone and so takes the same rows as
    // an empty one would.
    static const NQRowRules rules = customerAsSelected(
        rule(Kind::Silence, {}),
        rule(Kind::Where, QStringLiteral(" isSilence=0 AND OneClickTest = 1"), QStringLiteral("ID = ? ")),
        QStringLiteral("WHERE isSilence=0 AND isSelect=1 AND TransMode=1"));
    return rules;
}

const NQRowRules& httpUploadRate()
{
    // The silent item query is spelled out because the Silence kind cannot also test TransMode.
    static const NQRowRules rules = customerAsSelected(
        rule(Kind::SelectWith, QStringLiteral("WHERE isSilence=1 AND TransMode=2")),
        rule(Kind::Where, QStringLiteral(" isSilence=0 AND TransMode=2 AND OneClickTest = 1")),
        QStringLiteral("WHERE isSilence=0 AND isSelect=1 AND TransMode=2"));
    return rules;
}

const NQRowRules& httpDownloadAndUploadRate()
{
    static const NQRowRules rules = customerAsSelected(
        rule(Kind::Silence, {}),
        rule(Kind::Where, QStringLiteral(" isSilence=0 AND TransMode=1 AND OneClickTest = 1")),
        QStringLiteral("WHERE isSilence=0 AND isSelect=1 AND TransMode=1"));
    return rules;
}

const NQRowRules& ftp()
{
    static const NQRowRules rules = customerAsSelected(
        rule(Kind::Silence, {}),
        rule(Kind::Where, QStringLiteral(" OneClickTest = 1")),
        QStringLiteral("WHERE isSilence=0 AND isSelect=1"));
    return rules;
}

const NQRowRules& ftpDownload()
{
    // A one-key run finds an item here only if that item also has isSelect=1; otherwise it has no
    // rows.
    static const NQRowRules rules = customerAsSelected(
        rule(Kind::SelectWith, QStringLiteral("WHERE isSilence=1 AND TransMode=1")),
        rule(Kind::Where, QStringLiteral(" isSilence=0 AND isSelect=1 AND TransMode=1 AND OneClickTest = 1")),
        QStringLiteral("WHERE isSilence=0 AND isSelect=1 AND TransMode=1"));
    return rules;
}

const NQRowRules& ftpUpload()
{
    static const NQRowRules rules = customerAsSelected(
        rule(Kind::SelectWith, QStringLiteral("WHERE isSilence=1 AND TransMode=2")),
        rule(Kind::Where, QStringLiteral(" isSilence=0 AND TransMode=2 AND OneClickTest = 1")),
        QStringLiteral("WHERE isSilence=0 AND isSelect=1 AND TransMode=2"));
    return rules;
}

} // namespace NQTaskRules
