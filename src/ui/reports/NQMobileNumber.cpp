/*
 * Reads the number from the user defaults whenever it is needed and keeps no copy of its own. A
 * rejected entry goes from the alert callback back through askForNumber, until an entry passes and
 * is stored.
 */
#include "ui/reports/NQMobileNumber.h"

#include "core/DateTimeUtils.h"
#include "core/DefaultsKeys.h"
#include "platform/foundation/UserDefaults.h"

namespace {
QString storedNumber()
{
    return UserDefaults::standard().stringForKey(DefaultsKeys::PhoneNumber);
}
} // namespace

void NQMobileNumber::initData()
{
    setCellText(QStringLiteral("本机号码"));
    setCellDetailText(storedNumber());
    setAccessoryType(AccessoryDisclosureIndicator);
}

void NQMobileNumber::didSelect()
{
    const QString number = storedNumber();
    if (number.isEmpty())
        return;
    askForNumber(QStringLiteral("旧号码（%1）").arg(number));
}

void NQMobileNumber::askForNumber(const QString& message)
{
    showInputAlert(QStringLiteral("请输入新的本机号码"), message, Qt::ImhDialableCharactersOnly);
}

void NQMobileNumber::alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex)
{
    // Button 1 confirms; another index, or an alert with another tag, leaves the stored number as
    // it was.
    if (alertView->tag() != kInputAlertTag || buttonIndex != 1)
        return;
    const QString entered = fieldText(alertView);
    if (!DateTimeUtils::isMobileNumber(entered)) {
        askForNumber(QStringLiteral("无效手机号(%1)，请重新输入。").arg(entered));
        return;
    }
    UserDefaults::standard().setString(entered, DefaultsKeys::PhoneNumber);
    // Read back from the defaults, so the row shows what is stored.
    setCellDetailText(storedNumber());
    reloadTable();
}
