/*
 * Points the inherited address row at a second key and address; editing and storing stay
 * inherited.
 */
#include "ui/reports/NQServerAddressDouble.h"

#include "core/DefaultsKeys.h"
#include "core/NQUtils.h"

QString NQServerAddressDouble::defaultsKey() const
{
    return DefaultsKeys::ServerAddressDouble;
}

QString NQServerAddressDouble::currentAddress() const
{
    return NQUtils::getDoubleUploadServerURL();
}
