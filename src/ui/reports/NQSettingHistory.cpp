/*
 * Opens the report menu from a settings row and titles it before the push; pushScreen() handles a
 * screen that cannot be made.
 */
#include "ui/reports/NQSettingHistory.h"

#include "platform/ui/ViewController.h"

void NQSettingHistory::initData()
{
    setCellText(QStringLiteral("测试历史记录"));
    setCellDetailText(QStringLiteral(""));
    setAccessoryType(AccessoryDisclosureIndicator);
}

void NQSettingHistory::didSelect()
{
    pushScreen(QStringLiteral("NQReportMainController"),
               [](ViewController* menu) { menu->setTitle(QStringLiteral("测试历史记录")); });
}
