// The settings row "测试历史记录" (not on the settings screen): opens the
// report menu (storyboard "NQReportMainController").
#pragma once

#include "ui/reports/NQSettingItemBase.h"

class NQSettingHistory : public NQSettingItemBase {
    Q_OBJECT
public:
    void initData() override;
    void didSelect() override;
};
