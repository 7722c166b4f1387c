/*
 * Starts the report upload from a settings row: a tap sets a short timer, which then calls the
 * settings screen. The row does no upload work itself.
 */
#include "ui/reports/NQSettingItemUpload.h"

#include "platform/foundation/ReceiverTimer.h"
#include "ui/reports/NQSettingsViewController.h"

void NQSettingItemUpload::initData()
{
    setCellText(QStringLiteral("上传报告"));
    setCellDetailText(QStringLiteral(""));
    setAccessoryType(AccessoryDisclosureIndicator);
}

void NQSettingItemUpload::didSelect()
{
    ReceiverTimer::singleShot(this, 100, [this] { doUpload(); });
}

void NQSettingItemUpload::doUpload()
{
    // The screen is looked up when the timer fires, as it may have gone since the tap.
    if (NQSettingsViewController* screen = vc())
        screen->ReportUploadThreadFunc();
}
