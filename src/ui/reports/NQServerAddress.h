// The settings row "服务器地址" (not on the settings screen): the main server
// address; a tap offers it for editing and stores what was typed under
// Server-Address, unchecked. NQServerAddressDouble does the same for the
// second upload address.
#pragma once

#include "ui/reports/NQSettingItemBase.h"

class NQServerAddress : public NQSettingItemBase {
    Q_OBJECT
public:
    void initData() override;
    void didSelect() override;
    void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;

protected:
    // The user-defaults key and the current address.
    virtual QString defaultsKey() const;
    virtual QString currentAddress() const;
};
