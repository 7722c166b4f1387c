/*
 * Fills the row from NQUtils and leaves a new choice to the pushed picker, which reports to the
 * settings screen, not to this row.
 */
#include "ui/reports/NQPhoneLocation.h"

#include "core/NQUtils.h"
#include "ui/reports/NQCityViewController.h"
#include "ui/reports/NQSettingsViewController.h"

void NQPhoneLocation::initData()
{
    setCellText(QStringLiteral("手机归属地"));
    setCellDetailText(NQUtils::getPhoneLocationCity());
    setAccessoryType(AccessoryDisclosureIndicator);
}

void NQPhoneLocation::didSelect()
{
    // Guarded pointer: a screen destroyed before the callback runs becomes a null delegate.
    QPointer<NQSettingsViewController> screen = vc();
    pushScreen(NQCityViewController::StoryboardIdentifier, [screen](ViewController* opened) {
        opened->setTitle(QStringLiteral("归属地城市"));
        if (auto* picker = qobject_cast<NQCityViewController*>(opened))
            picker->setDelegate(screen.data());
    });
}
