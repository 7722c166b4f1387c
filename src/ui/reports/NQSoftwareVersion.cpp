/*
 * Sets the row's texts once, when it is initialised, with no accessory as a tap leads nowhere.
 */
#include "ui/reports/NQSoftwareVersion.h"

#include "core/DeviceInfo.h"

void NQSoftwareVersion::initData()
{
    setCellText(QStringLiteral("软件版本"));
    setCellDetailText(QStringLiteral("%1.%2").arg(DeviceInfo::getBuildVer(), QStringLiteral("BU.DE")));
    setAccessoryType(AccessoryNone);
}

void NQSoftwareVersion::didSelect() {}
