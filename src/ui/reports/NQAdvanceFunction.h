// The settings row "高级功能": whether the advanced functions (the ping, DNS
// and traceroute entries of the test, report and configuration menus) are
// open. A tap asks for the password; the right one opens them when closed
// and closes them when open, a wrong one is asked again.
#pragma once

#include "ui/reports/NQSettingItemBase.h"

class NQAdvanceFunction : public NQSettingItemBase {
    Q_OBJECT
public:
    void initData() override;
    void didSelect() override;
    static QString password();
    void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;
};
