/*
 * Checks a typed target, address first and then its numbers, and returns the first refusal found,
 * or nothing when the input is accepted. Showing the refusal is a separate call, so a check alone
 * has no visible effect.
 */
#include "ui/measure/home/NQCustomTargetCheck.h"

#include "config/NQTargetLimits.h"
#include "platform/ui/AlertView.h"

namespace {

bool hasBlankOrControl(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

} // namespace

std::optional<NQCustomTargetCheck::Refusal> NQCustomTargetCheck::check(const QString& tableName,
                                                                      const QString& address,
                                                                      const QList<TypedNumber>& numbers)
{
    // Blanks at the ends are forgiven: only those left inside after trimming are refused below.
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return Refusal{QStringLiteral("目标地址不能为空"), QString()};
    // An address never holds a blank: "127.0.0.1  x" is a typing slip, not
    // a target.
    if (hasBlankOrControl(trimmed))
        return Refusal{QStringLiteral("测试地址不能包含空格"), QString()};
    // The first number out of its range is named.
    for (const TypedNumber& number : numbers) {
        const QString text = number.text.trimmed();
        // A number left empty is not an error here, and neither is one whose column has no known
        // range.
        if (text.isEmpty())
            continue;
        const std::optional<NQTargetLimits::Range> range = NQTargetLimits::rangeOf(tableName, number.column);
        if (!range)
            continue;
        const NQTargetLimits::Verdict verdict = NQTargetLimits::check(*range, text);
        // A number that would be clamped is refused as well, so the user corrects it rather than
        // having it changed unseen.
        if (verdict.refused || verdict.clamped)
            return Refusal{number.label + QStringLiteral("输入有误"),
                           QStringLiteral("请输入%1至%2之间的整数").arg(range->low).arg(range->high)};
    }
    return std::nullopt;
}

void NQCustomTargetCheck::showRefusal(const Refusal& refusal)
{
    auto* alert = new AlertView(refusal.title, refusal.message, nullptr, QStringLiteral("确定"));
    alert->show();
}
