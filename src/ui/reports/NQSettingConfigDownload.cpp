/*
 * Opens the configuration menu from a settings row and, before the push, gives it a title and a
 * bar button that calls back into the menu.
 */
#include "ui/reports/NQSettingConfigDownload.h"

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/ViewController.h"

void NQSettingConfigDownload::initData()
{
    setCellText(QStringLiteral("业务配置"));
    setCellDetailText(QStringLiteral(""));
    setAccessoryType(AccessoryDisclosureIndicator);
}

void NQSettingConfigDownload::didSelect()
{
    pushScreen(QStringLiteral("NQConfigMainViewController"), [](ViewController* menu) {
        menu->setTitle(QStringLiteral("业务配置"));
        auto* update = new BarButtonItem(QStringLiteral("更新配置"), menu);
        QPointer<ViewController> target = menu;
        QObject::connect(update, &BarButtonItem::triggered, menu, [target] {
            // The call goes by name, so the menu's class need not be known here. A renamed or
            // non-invokable onBarButtonItemClick fails only at run time.
            if (target)
                QMetaObject::invokeMethod(target.data(), "onBarButtonItemClick");
        });
        menu->navigationItem()->setRightBarButtonItem(update);
    });
}
