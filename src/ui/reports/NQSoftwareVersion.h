// The settings row "软件版本": the application's version followed by ".BU.DE";
// a tap does nothing.
#pragma once

#include "ui/reports/NQSettingItemBase.h"

class NQSoftwareVersion : public NQSettingItemBase {
    Q_OBJECT
public:
    void initData() override;
    void didSelect() override;
};
