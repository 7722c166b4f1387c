/*
 * Asks for a password and flips a stored flag when it matches. didSelect opens the input alert,
 * and alertViewClickedButtonAtIndex takes the answer, then either asks again or writes the flag
 * and redraws the row.
 */
#include "ui/reports/NQAdvanceFunction.h"

#include "core/DefaultsKeys.h"
#include "core/NQUtils.h"
#include "platform/foundation/UserDefaults.h"

namespace {
QString stateText()
{
    return NQUtils::isAdvanceFunction() ? QStringLiteral("已开启") : QStringLiteral("未开启");
}
} // namespace

QString NQAdvanceFunction::password()
{
    return QStringLiteral("Wdqt80472653");
}

void NQAdvanceFunction::initData()
{
    setCellText(QStringLiteral("高级功能"));
    setCellDetailText(stateText());
    setAccessoryType(AccessoryDisclosureIndicator);
}

void NQAdvanceFunction::didSelect()
{
    showInputAlert(QStringLiteral("请输入密码"), QString(), Qt::ImhNone);
}

void NQAdvanceFunction::alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex)
{
    // Only button 1 of the input alert goes on; another button leaves the setting as it is.
    if (alertView->tag() != kInputAlertTag || buttonIndex != 1)
        return;
    if (fieldText(alertView) != password()) {
        showInputAlert(QStringLiteral("输入密码错误，请重新输入！"), QString(), Qt::ImhNone);
        return;
    }
    // The same password opens and closes the advanced functions.
    UserDefaults& defaults = UserDefaults::standard();
    // Written before stateText() is called again, so the row text is built from the new state.
    defaults.setBool(!NQUtils::isAdvanceFunction(), DefaultsKeys::FunctionAdvance);
    defaults.synchronize();
    setCellDetailText(stateText());
    reloadTable();
}
