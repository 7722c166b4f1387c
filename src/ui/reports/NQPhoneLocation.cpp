#include "ui/reports/NQPhoneLocation.h"

#include "core/NQUtils.h"
#include "ui/reports/NQSettingsViewController.h"

void NQPhoneLocation::initData()
{
    setCellText(QStringLiteral("手机归属地"));
    setCellDetailText(NQUtils::getPhoneLocationCity());
    setAccessoryType(AccessoryDisclosureIndicator);
}

void NQPhoneLocation::didSelect()
{
    QPointer<NQSettingsViewController> screen = vc();
    pushScreen(QStringLiteral("NQCityViewController"), [screen](ViewController* picker) {
        picker->setTitle(QStringLiteral("归属地城市"));
        picker->setProperty("delegate", QVariant::fromValue(static_cast<QObject*>(screen.data())));
    });
}
