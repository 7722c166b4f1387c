// The settings row "手动注册" (not on the settings screen): 0.1 s after a tap
// the registration upload starts with this row as its listener; success and
// failure are told in alerts, and a failure offers "继续注册" (again 0.1 s
// later) or "稍后注册".
#pragma once

#include "ui/reports/NQSettingItemBase.h"

class NQSettingRigest : public NQSettingItemBase {
    Q_OBJECT
public:
    void initData() override;
    void didSelect() override;
    static constexpr int kRegistFailedTag = 200;

    void RegistThreadFunc();
    void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;

    // The upload's events, on the main thread.
    void onRegistStart() {}
    void onRegistSuccess();
    void onRegistFailed();
};
