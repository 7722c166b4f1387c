// The settings row "业务配置" (not on the settings screen): opens the
// configuration menu with its update button.
#pragma once

#include "ui/reports/NQSettingItemBase.h"

class NQSettingConfigDownload : public NQSettingItemBase {
    Q_OBJECT
public:
    void initData() override;
    void didSelect() override;
};
