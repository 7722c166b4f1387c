// One ping target stored as the only selected row of the ping
// configuration, for tests that run the ping test on a screen.
#pragma once

#include "config/NQPingConfig.h"

#include <QString>

namespace plenvix::test {

inline void storePingTarget(const QString& name, const QString& dest, int loops)
{
    NQPingConfig row;
    row.setID(1);
    row.setName(QStringLiteral("Ping"));
    row.setDesName(name);
    row.setDest(dest);
    row.setLoop(QString::number(loops));
    row.setPackageSize(QStringLiteral("64"));
    row.setCount(1);
    row.setTimeout(3);
    row.setIsSelect(1);
    row.setCustomerSelected(1);
    row.setOneClickTest(1);
    row.setOneClickSelected(1);
    row.commit();
}

} // namespace plenvix::test
