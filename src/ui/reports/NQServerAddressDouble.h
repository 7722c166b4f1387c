// The settings row "服务器地址" of the second upload address (not on the
// settings screen): stored under Server-Address-Double.
#pragma once

#include "ui/reports/NQServerAddress.h"

class NQServerAddressDouble : public NQServerAddress {
    Q_OBJECT

protected:
    QString defaultsKey() const override;
    QString currentAddress() const override;
};
