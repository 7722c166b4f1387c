/*
 * Fills a settings row with the device identity from DeviceInfo and, on a tap, reads it again for
 * an alert.
 */
#include "ui/reports/NQDeviceUDID.h"

#include "core/DeviceInfo.h"

void NQDeviceUDID::initData()
{
    setCellText(QStringLiteral("本机UDID"));
    setCellDetailText(DeviceInfo::getImei());
    setAccessoryType(AccessoryNone);
}

void NQDeviceUDID::didSelect()
{
    auto* alert = new AlertView(QStringLiteral("本机UDID"), DeviceInfo::getImei(), nullptr, QStringLiteral("取消"));
    alert->show();
}
