// The settings row "关于": a tap shows the maker and the year.
#pragma once

#include "ui/reports/NQSettingItemBase.h"

class NQAbout : public NQSettingItemBase {
    Q_OBJECT
public:
    void initData() override;
    void didSelect() override;
    static QString aboutMessage();
};
