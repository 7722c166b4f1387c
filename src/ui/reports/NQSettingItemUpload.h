// The settings row "上传报告": 0.1 s after a tap the settings screen starts
// the report upload (doUpload).
#pragma once

#include "ui/reports/NQSettingItemBase.h"

class NQSettingItemUpload : public NQSettingItemBase {
    Q_OBJECT
public:
    void initData() override;
    void didSelect() override;
    void doUpload();
};
