// The settings row "本机号码": shows the stored own number; a tap (only when
// one is stored) asks for a new one, which must be a mobile number (eleven
// digits) and is asked again with the rejected text until it is one or the
// tester cancels. A new number is only stored: nothing is sent.
#pragma once

#include "ui/reports/NQSettingItemBase.h"

class NQMobileNumber : public NQSettingItemBase {
    Q_OBJECT
public:
    void initData() override;
    void didSelect() override;
    void alertViewClickedButtonAtIndex(AlertView* alertView, int buttonIndex) override;

private:
    void askForNumber(const QString& message);
};
