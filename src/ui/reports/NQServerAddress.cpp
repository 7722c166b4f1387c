/*
 * Shows a stored address as a settings row and replaces it through an input alert. The key and the
 * current address come from two virtual methods, so a subclass redirects the whole row by
 * overriding those. A tap opens the alert filled with the current address; its confirm button
 * stores the text, reads it back into the row and reloads the table.
 */
#include "ui/reports/NQServerAddress.h"

#include "core/DefaultsKeys.h"
#include "core/NQUtils.h"
#include "platform/foundation/UserDefaults.h"

QString NQServerAddress::defaultsKey() const
{
    return DefaultsKeys::ServerAddress;
}

QString NQServerAddress::currentAddress() const
{
    return NQUtils::getUploadServerURL();
}

void NQServerAddress::initData()
{
    setCellText(QStringLiteral("服务器地址"));
    setCellDetailText(currentAddress());
    setAccessoryType(AccessoryDisclosureIndicator);
}

void NQServerAddress::didSelect()
{
    const QString current = currentAddress();
    showInputAlert(QStringLiteral("请输入新的服务器地址"), QStringLiteral("当前服务器地址（%1）").arg(current),
                   Qt::ImhUrlCharactersOnly, current);
}

void NQServerAddress::alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex)
{
    if (alertView->tag() != kInputAlertTag || buttonIndex != 1)
        return;
    // Stored as typed: the tester may point the system at any server.
    QString typed = fieldText(alertView);
    // fieldText() returns a null string when the alert has no field; it is stored as an empty,
    // non-null text.
    if (typed.isNull())
        typed = QStringLiteral("");
    UserDefaults::standard().setString(typed, defaultsKey());
    setCellDetailText(UserDefaults::standard().stringForKey(defaultsKey()));
    reloadTable();
}
