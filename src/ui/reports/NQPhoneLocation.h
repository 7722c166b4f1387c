// The settings row "手机归属地": the stored home city ("未知" when none); a tap
// opens the city picker (storyboard "NQCityViewController") titled
// "归属地城市" with the settings screen as its delegate, which stores a new
// city, starts the registration upload and tells the settings screen.
#pragma once

#include "ui/reports/NQSettingItemBase.h"

class NQPhoneLocation : public NQSettingItemBase {
    Q_OBJECT
public:
    void initData() override;
    void didSelect() override;
};
