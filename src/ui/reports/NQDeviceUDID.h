// The settings row "本机UDID": the device identity sent with every request;
// a tap shows it in an alert.
#pragma once

#include "ui/reports/NQSettingItemBase.h"

class NQDeviceUDID : public NQSettingItemBase {
    Q_OBJECT
public:
    void initData() override;
    void didSelect() override;
};
